#include "ui/schedulepanel.h"

#include "alarm/weekmodel.h"
#include "ui/clickfilter.h"
#include "ui/daylabel.h"
#include "ui/digitsonlyfilter.h"
#include "ui/keyclickfilter.h"
#include "ui/layout.h"

#include <QLineEdit>

#include <algorithm>

using layout::named;
using layout::place;

namespace {

// Our sans fonts run wider than the classic dialog font: a box too narrow for its text gets a
// slightly smaller font instead of a cut text.
void fitFont(QLineEdit* box, const QString& sample)
{
    QFont font = box->font();
    const int room = box->width() - 8;
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(sample) > room)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    box->setFont(font);
}

} // namespace

SchedulePanel::SchedulePanel(const WeekModel& model, QWidget* parent)
    : QGroupBox(QStringLiteral("Zaplanowane budzenie"), parent), m_model(model)
{
    setObjectName(QStringLiteral("Frame1"));
    place(this, 120, 2640, 3975, 1455);
    auto* digitsOnly = new DigitsOnlyFilter(this);
    auto* dayClicks = new ClickFilter(this);
    // Space, and Enter while no default button claims it, open a day as a click does.
    auto* dayKeys = new KeyClickFilter([this] { return m_enterClaimed && m_enterClaimed(); }, this);
    const QFont dayFont = layout::dialogFont(6.75);
    for (int i = 0; i < core::kDaysPerWeek; ++i) {
        const int left = 120 + (i % 4) * 960;
        const int top = i < 4 ? 240 : 840;
        auto* label = new DayLabel(core::dayName(i) + u':', this);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        label->setFont(dayFont);
        place(label, left, top, 855, 255);
        connect(label, &DayLabel::doubleClicked, this, [this, i] { Q_EMIT dayDoubleClicked(i); });
        Label1[size_t(i)] = label;

        auto* box =
            named<QLineEdit>(this, QStringLiteral("d1_%1").arg(i), core::kWakeTimePlaceholder);
        box->setAlignment(Qt::AlignCenter);
        box->setMaxLength(core::kWakeTimeMaxLength);
        box->setReadOnly(true);
        box->setTextMargins(0, 0, 0, 0);
        box->setToolTip(QStringLiteral("Kliknij aby otworzyć okienko edycji"));
        box->installEventFilter(digitsOnly);
        box->installEventFilter(dayClicks);
        box->installEventFilter(dayKeys);
        place(box, left, top + 180, 855, 285);
        fitFont(box, core::kWakeTimePlaceholder);
        d1[size_t(i)] = box;
        // A box is told by its day, not by the frame's title.
        label->setTimeBox(box);
    }
    Label1[0]->adjustSize();
    showWeek();
    connect(&m_model, &WeekModel::weekChanged, this, &SchedulePanel::showWeek);

    // Queued: the box finishes its mouse release or key before the editor disables the window.
    const auto open = [this](QObject* box) {
        const auto found = std::find(d1.begin(), d1.end(), box);
        if (found != d1.end())
            Q_EMIT dayClicked(int(found - d1.begin()));
    };
    connect(dayClicks, &ClickFilter::clicked, this, open, Qt::QueuedConnection);
    connect(dayKeys, &KeyClickFilter::clicked, this, open, Qt::QueuedConnection);
}

void SchedulePanel::setEnterClaimed(std::function<bool()> claimed)
{
    m_enterClaimed = std::move(claimed);
}

void SchedulePanel::showWeek()
{
    for (size_t i = 0; i < Label1.size(); ++i) {
        const core::DaySlot& day = m_model.week()[i];
        Label1[i]->setColourCode(day.switchCode);
        if (d1[i]->text() != day.wakeTime)
            d1[i]->setText(day.wakeTime);
    }
}
