/*
 * Shows a row of two fixed-size symbol buttons, each carrying its appearance value in the
 * "mnAppearanceValue" property, which both refresh passes read to tell the buttons apart. A click
 * first sets the selection, which re-checks the buttons and emits selectionChanged on a real
 * change, then emits activated. After bindToSettings, activated stores the value and the setting's
 * changed signal feeds back into setSelection; the round trip stops there because setSelection
 * ignores an equal value.
 */
#include "ui/MNAppearanceSwitcher.h"

#include "core/MNText.h"
#include "platform/MNSettings.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNSymbol.h"
#include "ui/MNTheme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// One symbol button; checked stands for selected (also for accessibility) and only
// the switcher changes it.
class AppearanceButton : public QAbstractButton
{
public:
    AppearanceButton(const QString &symbol, const QString &value, QWidget *parent)
        : QAbstractButton(parent), m_symbol(symbol)
    {
        setProperty("mnAppearanceValue", value);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(MNAppearanceSwitcher::buttonSize);
    }

    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MNTheme::Appearance appearance = MNTheme::appearanceOf(this);
        // Selected buttons take the accent colour and the rest the muted ink, so the check state
        // set by refreshSelected alone decides the look.
        const QColor tint = isChecked() ? MNTheme::accent() : MNTheme::mutedInk(appearance);
        const QSize size(MNAppearanceSwitcher::symbolPixelSize, MNAppearanceSwitcher::symbolPixelSize);
        const QPixmap image = MNSymbol::pixmap(m_symbol, tint, size, devicePixelRatioF());
        QPainter painter(this);
        if (!isEnabled())
            painter.setOpacity(0.38);
        // Centres the symbol: with the 25 by 26 button and the 14-pixel symbol the target starts
        // at (5, 6), integer division dropping the half pixel.
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawPixmap(target, image);
    }
    // Left empty so that a click never toggles the check state; refreshSelected alone sets it, and
    // clicking the selected button leaves it checked.
    void nextCheckState() override {}

private:
    QString m_symbol;
};

} // namespace

MNAppearanceSwitcher::MNAppearanceSwitcher(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    m_light = appearanceButton(u"sun.max"_s, u"light"_s);
    m_dark = appearanceButton(u"moon"_s, u"dark"_s);
    row->addWidget(m_light, 0, Qt::AlignVCenter);
    row->addWidget(m_dark, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Needed here because setPolish returns early when the language does not change, so the texts
    // for the default language would otherwise never be set.
    refreshTexts();
}

QAbstractButton *MNAppearanceSwitcher::appearanceButton(const QString &symbol, const QString &value)
{
    auto *button = new AppearanceButton(symbol, value, this);
    telvikHoverOutline(button);
    connect(button, &QAbstractButton::clicked, this, [this, value] {
        setSelection(value);
        emit activated(value);
    });
    return button;
}

void MNAppearanceSwitcher::setSelection(const QString &selection)
{
    // Returning on an equal value limits selectionChanged to real changes and ends the round trip
    // through the settings.
    if (selection == m_selection)
        return;
    m_selection = selection;
    refreshSelected();
    emit selectionChanged(m_selection);
}

void MNAppearanceSwitcher::setPolish(bool polish)
{
    if (polish == m_polish)
        return;
    m_polish = polish;
    refreshTexts();
}

void MNAppearanceSwitcher::bindToSettings(MNSettings &settings)
{
    setSelection(settings.appearance());
    connect(this, &MNAppearanceSwitcher::activated, &settings,
            [&settings](const QString &value) { settings.setAppearance(value); });
    connect(&settings, &MNSettings::changed, this, [this, &settings](MNSettings::Key key) {
        if (key == MNSettings::Key::Appearance)
            setSelection(settings.appearance());
    });
}

void MNAppearanceSwitcher::refreshSelected()
{
    for (QAbstractButton *button : {m_light, m_dark}) {
        button->setChecked(button->property("mnAppearanceValue").toString() == m_selection);
        button->update();
    }
}

void MNAppearanceSwitcher::refreshTexts()
{
    for (QAbstractButton *button : {m_light, m_dark}) {
        const bool light = button->property("mnAppearanceValue").toString() == u"light"_s;
        const QString text = light ? MNText{u"Motyw jasny", u"Light appearance"}.in(m_polish)
                                   : MNText{u"Motyw ciemny", u"Dark appearance"}.in(m_polish);
        button->setToolTip(text);
        button->setAccessibleName(text);
    }
    setAccessibleName(MNText{u"Motyw aplikacji", u"App appearance"}.in(m_polish));
}
