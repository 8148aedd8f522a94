#pragma once

#include <QCheckBox>

// "Pokaż/Ukryj zaplanowane budzenie", whose state is the stored view value. A user's click
// toggles between checked and unchecked, also from the grayed state that only a stored value
// can bring.
class ViewCheckBox final : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

    // core::StoredSettings' view value of the state, and back.
    int view() const;
    void setView(int view);

protected:
    void nextCheckState() override;
};
