#include "ui/recommendationspanel.h"

#include "alarm/shelltools.h"
#include "core/recommendations.h"
#include "core/webaddresses.h"
#include "ui/clicklabel.h"
#include "ui/layout.h"

#include <algorithm>

using layout::named;
using layout::place;

RecommendationsPanel::RecommendationsPanel(platform::ShellOpen& shell,
                                           const core::WebAddresses& web, QWidget* parent)
    : QGroupBox(QStringLiteral("Polecamy"), parent), m_shell(shell), m_web(web)
{
    setObjectName(QStringLiteral("Frame2"));
    place(this, 120, 2640, 3975, 1455);
    // Opaque, so the recommendations cover the schedule while both frames are shown.
    setAutoFillBackground(true);
    opis = named<QLabel>(this, QStringLiteral("opis"));
    // Set here: a group box passes the theme's group-box font to its children, not the form's.
    opis->setFont(layout::dialogFont(8.25));
    opis->setWordWrap(true);
    opis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(opis, 120, 240, 3735, 975);
    Label2 = named<ClickLabel>(this, QStringLiteral("Label2"),
                               QStringLiteral("odwiedź stronę programu i dowiedz się więcej"));
    Label2->setFont(layout::dialogFont(8.25, false, true));
    Label2->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    Label2->setToolTip(QStringLiteral("Otwiera stronę w domyślnej przeglądarce internetowej"));
    place(Label2, 600, 1200, 3255, 255);
    // Wider fonts than the classic one: the link grows leftwards rather than being cut.
    const int linkWidth = Label2->fontMetrics().horizontalAdvance(Label2->text()) + 2;
    if (linkWidth > Label2->width()) {
        const int right = width() - layout::px(120);
        Label2->setGeometry(std::max(layout::px(120), right - linkWidth), Label2->y(),
                            std::min(linkWidth, right - layout::px(120)), Label2->height());
    }
    connect(Label2, &ClickLabel::clicked, this, &RecommendationsPanel::linkClicked);
}

void RecommendationsPanel::draw(double random)
{
    m_row = core::recommendationRow(random);
    opis->setText(core::recommendation(m_row).description);
}

void RecommendationsPanel::openPage()
{
    if (m_row == 0)
        return;
    ShellTools::OpenPage(m_shell, m_web.recommendationPage(core::recommendation(m_row).pageWord));
}
