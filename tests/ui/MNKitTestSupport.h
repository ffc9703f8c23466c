#pragma once

#include "ui/MNTheme.h"

#include <QColor>
#include <QEnterEvent>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Helpers for the UI kit's screen tests: a themed host window, pointer entry and
// exit, and colour checks on grabbed pixels.
namespace MNKitTest {

// An opaque window in a fixed appearance, independent of the application's.
inline std::unique_ptr<QWidget> host(MNTheme::Appearance appearance, QSize size = {320, 120})
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    MNTheme::setWindowAppearance(window.get(), appearance);
    window->resize(size);
    return window;
}

inline QImage grab(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                      widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &event);
}

// The real pointer: moves off `widget` first, so it enters even when an earlier
// test left the pointer at the same place.
inline void pointerOnto(QWidget *widget, QPoint at)
{
    QTest::mouseMove(widget->window(), QPoint(widget->window()->width() - 1, widget->window()->height() - 1));
    QTest::mouseMove(widget, at);
}

inline void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// `top` drawn at `opacity` over the opaque `under`.
inline QColor over(const QColor &under, const QColor &top, qreal opacity = 1.0)
{
    const qreal a = top.alphaF() * opacity;
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

inline ::testing::AssertionResult near(const QColor &actual, const QColor &expected,
                                       int tolerance = 3)
{
    const bool close = qAbs(actual.red() - expected.red()) <= tolerance
                       && qAbs(actual.green() - expected.green()) <= tolerance
                       && qAbs(actual.blue() - expected.blue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << actual.name().toStdString() << ", expected " << expected.name().toStdString();
}

} // namespace MNKitTest
