#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

namespace layout {

// The window's geometry is drawn in twips: 15 to a pixel at 96 dpi.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}

// A control made with its name, by which tests and the other windows find it.
template <typename T, typename... Args>
T* named(QWidget* parent, const QString& name, Args&&... args)
{
    auto* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    return widget;
}

inline void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

// The classic dialog fonts map onto Liberation Sans, which keeps Arial's metrics, so captions
// fit the boxes they were drawn for.
inline QFont dialogFont(qreal points, bool bold = false, bool underline = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

} // namespace layout
