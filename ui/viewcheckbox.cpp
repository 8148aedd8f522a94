/*
 * Maps the box's three states to stored view values and back.
 */
#include "ui/viewcheckbox.h"

#include "core/storedsettings.h"

using core::StoredSettings;

int ViewCheckBox::view() const
{
    switch (checkState()) {
    case Qt::Checked:
        return StoredSettings::kViewChecked;
    case Qt::PartiallyChecked:
        return StoredSettings::kViewGrayed;
    default:
        return StoredSettings::kViewUnchecked;
    }
}

void ViewCheckBox::setView(int view)
{
    // Any value other than checked or grayed shows as unchecked.
    setCheckState(view == StoredSettings::kViewChecked  ? Qt::Checked
                  : view == StoredSettings::kViewGrayed ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
}

void ViewCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    // After a click, tristate is off, so clicking never brings back the grayed state that setView
    // can set.
    setTristate(false);
}
