#pragma once

#include <QGroupBox>

class ClickLabel;
class QLabel;

namespace core {
class WebAddresses;
} // namespace core

namespace platform {
class ShellOpen;
} // namespace platform

// "Polecamy": one of the maker's other programs, drawn at start, with a link to its page.
class RecommendationsPanel final : public QGroupBox
{
    Q_OBJECT

public:
    RecommendationsPanel(platform::ShellOpen& shell, const core::WebAddresses& web,
                         QWidget* parent);

    // Shows the recommendation drawn from a random number in [0, 1).
    void draw(double random);
    // Opens the shown recommendation's page; nothing before one is drawn.
    void openPage();

Q_SIGNALS:
    // The link was clicked.
    void linkClicked();

private:
    platform::ShellOpen& m_shell;
    const core::WebAddresses& m_web;
    // The recommendation shown, row 1 .. 8; 0 before one is drawn.
    int m_row = 0;

    QLabel* opis = nullptr;
    ClickLabel* Label2 = nullptr;
};
