/*
 * Builds the extra-task panel: three radio options kept in m_rows, two of them with a minute field
 * and a "min." label. Selecting an option enables and paints only its own field, then emits
 * changed. A field edit is sanitised first and emits changed once the text is sane. task() and
 * minutes() read the checked row, while lock and unlock hold and release controls around a ring.
 */
#include "ui/extratasks.h"

#include "ui/digitsonlyfilter.h"
#include "ui/layout.h"
#include "ui/screenreader.h"
#include "ui/selectallonfocus.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using layout::named;

namespace {

// The panel's own place on the window; its controls are laid out in window twips.
constexpr int kLeft = 120;
constexpr int kTop = 1035;

// Positions are window twips, such as top 1320 for the first option, below the panel's own top of
// 1035; placeIn gets the panel's origin to put them inside it.
void placeHere(QWidget* widget, int left, int top, int width, int height)
{
    layout::placeIn(widget, kLeft, kTop, left, top, width, height);
}

} // namespace

ExtraTasks::ExtraTasks(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("extraTasks"));
    // The options' group, told as its caption says.
    screenreader::tell(this, QStringLiteral("Dodatkowe zadania"),
                       QStringLiteral("Co budzik zrobi przy najbliższym dzwonieniu"));
    layout::place(this, kLeft, kTop, 2120, 1170);
    // One filter of each kind serves both minute fields; parented to the panel, both live as long
    // as it does.
    auto* digitsOnly = new DigitsOnlyFilter(this);
    auto* selectAll = new SelectAllOnFocus(this);

    auto* caption =
        named<QLabel>(this, QStringLiteral("Label7"), QStringLiteral("Dodatkowe zadania:"));
    caption->setFont(layout::dialogFont(8.25, true));
    caption->move(0, 0);
    caption->adjustSize();

    // An option at top, and for a task its minute field and "min." beside it; told to screen
    // readers by what it does and, for a field, by its option and range.
    const auto row = [&](core::ExtraTask task, const QString& name, const QString& caption, int top,
                         const QString& fieldName, const QString& labelName,
                         const QString& optionTold, const QString& fieldTold) {
        auto* option = named<QRadioButton>(this, name, caption);
        screenreader::tell(option, caption, optionTold);
        // The no-task option spans the full width and has no field, so its Row keeps field null,
        // which the loops below check.
        if (fieldName.isEmpty()) {
            placeHere(option, 120, top, 2120, 255);
            return Row{task, option, nullptr};
        }
        placeHere(option, 120, top, 1095, 255);
        auto* field = named<QLineEdit>(this, fieldName, QStringLiteral("1"));
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(2);
        field->installEventFilter(digitsOnly);
        field->installEventFilter(selectAll);
        screenreader::tell(field, caption + QStringLiteral(" – minuty"), fieldTold);
        placeHere(field, 1320, top, 375, 285);
        connect(field, &QLineEdit::textChanged, this, [this, field] {
            // Empty, zero or a pasted text that is no whole number 1..99 all become "1".
            const QString sane = core::sanitisedMinutes(field->text());
            // A replaced text fires textChanged again; that pass finds it sane and emits changed,
            // so one edit emits changed once.
            if (sane != field->text())
                field->setText(sane);
            else
                Q_EMIT changed();
        });
        auto* unit = named<QLabel>(this, labelName, QStringLiteral("min."));
        screenreader::tell(unit, QStringLiteral("minut"));
        placeHere(unit, 1800, top, 375, 255);
        return Row{task, option, field};
    };
    m_rows = {
        row(core::ExtraTask::RepeatEvery, QStringLiteral("cbpowtorz"), QStringLiteral("Powtórz po"),
            1320, QStringLiteral("Text2"), QStringLiteral("Label6"),
            QStringLiteral("Dźwięk gra raz, potem znowu co tyle minut, ile podano w polu obok"),
            QStringLiteral("Co ile minut, od 1 do 99, dźwięk budzika zagra znowu")),
        row(core::ExtraTask::SilenceAfter, QStringLiteral("cbucisz"), QStringLiteral("Ucisz po"),
            1635, QStringLiteral("Text1"), QStringLiteral("Label5"),
            QStringLiteral("Budzik ucisza się sam po tylu minutach, ile podano w polu obok"),
            QStringLiteral("Po ilu minutach, od 1 do 99, budzik ucisza się sam")),
        row(core::ExtraTask::None, QStringLiteral("Option1"),
            QStringLiteral("Brak dodatkowych zadań"), 1950, {}, {},
            QStringLiteral("Dźwięk gra, aż go wyciszysz, najdłużej 30 minut"), {}),
    };
    // Checked before the toggled connections exist, so neither optionSelected nor changed runs for
    // this start.
    m_rows[2].option->setChecked(true);
    for (const Row& each : m_rows) {
        connect(each.option, &QRadioButton::toggled, this, [this, each](bool checked) {
            if (checked)
                optionSelected(each);
        });
    }
}

core::ExtraTask ExtraTasks::task() const
{
    for (const Row& each : m_rows) {
        if (each.option->isChecked())
            return each.task;
    }
    return core::ExtraTask::None;
}

int ExtraTasks::minutes() const
{
    for (const Row& each : m_rows) {
        // Only a checked row with a field gives its number, 1..99 after sanitising; the no-task
        // row falls through to 1.
        if (each.option->isChecked() && each.field)
            return each.field->text().toInt();
    }
    return 1;
}

void ExtraTasks::optionSelected(const Row& selected)
{
    for (const Row& each : m_rows) {
        if (!each.field)
            continue;
        // Choosing "Ucisz po", for example, enables that field and disables and greys the "Powtórz
        // po" one.
        const bool on = each.task == selected.task;
        each.field->setEnabled(on);
        layout::paintField(each.field, on);
    }
    Q_EMIT changed();
}

void ExtraTasks::lock(core::ExtraTask task)
{
    for (const Row& each : m_rows) {
        if (each.task != task)
            continue;
        // Only the row whose task matches is held, so holding the whole group takes one call per
        // task.
        each.option->setEnabled(false);
        if (each.field)
            each.field->setEnabled(false);
    }
}

void ExtraTasks::unlock()
{
    for (const Row& each : m_rows) {
        each.option->setEnabled(true);
        // A field comes back only with its checked option.
        if (each.field && each.option->isChecked())
            each.field->setEnabled(true);
    }
}

void ExtraTasks::switchFieldsOff()
{
    for (const Row& each : m_rows) {
        // Leaves the checked option unchanged and emits no changed.
        if (each.field) {
            each.field->setEnabled(false);
            layout::paintField(each.field, false);
        }
    }
}
