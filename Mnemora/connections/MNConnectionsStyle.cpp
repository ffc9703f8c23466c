/*
 * Supplies the connections page's colours, headings and symbol buttons. SymbolButton keeps its
 * symbol name and redraws its icon from the current palette, so setSymbol() can change the symbol
 * and palette or enabled changes re-tint it. MNTintedSymbol paints one symbol centred in a
 * fixed-size widget, in its own colour or in the palette's placeholder colour.
 */
#include "connections/MNConnectionsStyle.h"

#include "ui/MNFonts.h"
#include "ui/MNLabel.h"
#include "ui/MNSymbol.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

QColor MNConnectionsStyle::green()
{
    return QColor(0x34, 0xC7, 0x59);
}

QColor MNConnectionsStyle::orange()
{
    return QColor(0xFF, 0x95, 0x00);
}

QColor MNConnectionsStyle::red()
{
    return QColor(0xFF, 0x3B, 0x30);
}

QLabel *MNConnectionsStyle::heading(QWidget *parent, const QString &objectName)
{
    return MNLabel::make(parent, objectName, MNFonts::Style::headline, false);
}

namespace {

// A push button whose symbol is drawn in its text colour, again whenever the
// palette changes (an appearance switch).
class SymbolButton : public QPushButton
{
public:
    SymbolButton(const QString &symbol, QWidget *parent)
        : QPushButton(parent)
        , m_symbol(symbol)
    {
        // Tinted once at construction with the palette the button has then; later palette changes
        // are caught in changeEvent.
        tintIcon();
    }

    void setSymbol(const QString &symbol)
    {
        m_symbol = symbol;
        tintIcon();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        // The base handler runs first so the palette and enabled state are already updated when
        // the icon is tinted.
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
            tintIcon();
    }

private:
    void tintIcon()
    {
        // A disabled button takes the disabled group's text colour, so its symbol greys out with
        // its text.
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        setIcon(MNSymbol::icon(m_symbol, palette().color(group, QPalette::ButtonText), 14));
    }

    QString m_symbol;
};

} // namespace

QPushButton *MNConnectionsStyle::button(QWidget *parent, const QString &objectName,
                                        const QString &symbol)
{
    auto *button = new SymbolButton(symbol, parent);
    button->setObjectName(objectName);
    return button;
}

void MNConnectionsStyle::setSymbol(QPushButton *button, const QString &symbol)
{
    // A button not made by button() is left unchanged, without any error.
    if (auto *symbolButton = dynamic_cast<SymbolButton *>(button))
        symbolButton->setSymbol(symbol);
}

void MNConnectionsStyle::tint(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // The foreground role is set as well, so the label paints its text with the colour just placed
    // in WindowText.
    label->setForegroundRole(QPalette::WindowText);
}

MNTintedSymbol::MNTintedSymbol(const QString &symbol, int pixelSize, std::optional<QColor> colour,
                               QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_pixelSize(pixelSize)
    , m_colour(colour)
{
    // Fixed policy keeps the widget at its sizeHint of pixelSize square.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MNTintedSymbol::set(const QString &symbol, std::optional<QColor> colour)
{
    // Nothing is repainted when neither the symbol nor the colour changed.
    if (m_symbol == symbol && m_colour == colour)
        return;
    m_symbol = symbol;
    m_colour = colour;
    update();
}

void MNTintedSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The fallback is looked up on every paint, so a symbol without its own colour follows palette
    // changes.
    const QColor colour = m_colour.value_or(palette().color(QPalette::PlaceholderText));
    const QPixmap pixmap = MNSymbol::pixmap(m_symbol, colour, QSize(m_pixelSize, m_pixelSize),
                                            devicePixelRatioF());
    // Centred with integer division: in a 20-pixel-wide widget a 14-pixel symbol starts at x = 3.
    painter.drawPixmap(QPoint((width() - m_pixelSize) / 2, (height() - m_pixelSize) / 2), pixmap);
}
