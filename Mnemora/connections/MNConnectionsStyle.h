#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// The AI connections page's own styling: the system's plain controls and its
// standard status colours, not the kit of the other pages.
class MNConnectionsStyle
{
public:
    MNConnectionsStyle() = delete;

    static QColor green();
    static QColor orange();
    static QColor red();

    // A section heading (headline font) and a plain push button with a symbol.
    static QLabel *heading(QWidget *parent, const QString &objectName);
    static QPushButton *button(QWidget *parent, const QString &objectName, const QString &symbol);
    // Another symbol for a button made by button().
    static void setSymbol(QPushButton *button, const QString &symbol);
    // Text and symbol of a label in a fixed colour.
    static void tint(QLabel *label, const QColor &colour);
};

// One symbol in a fixed colour, or in the secondary text colour of the
// widget's palette when none is given (so it follows the appearance).
class MNTintedSymbol : public QWidget
{
    Q_OBJECT
public:
    MNTintedSymbol(const QString &symbol, int pixelSize, std::optional<QColor> colour,
                   QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    const std::optional<QColor> &colour() const { return m_colour; }
    void set(const QString &symbol, std::optional<QColor> colour);

    QSize sizeHint() const override { return {m_pixelSize, m_pixelSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    std::optional<QColor> m_colour;
};
