// Draws every UI kit control, in its notable states, in both appearances, and
// saves each gallery as a PNG: to $MNEMORA_UI_GALLERY_DIR when set (for looking at
// them), else to a temporary folder.
#include "MNKitTestSupport.h"
#include "ui/MNAppearanceSwitcher.h"
#include "ui/MNCompactNavTooltip.h"
#include "ui/MNExactSegmentButton.h"
#include "ui/MNExactSegmented.h"
#include "ui/MNFonts.h"
#include "ui/MNInnerButtonStyle.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNSurfaceModifier.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Appearance = MNTheme::Appearance;

namespace {

class Gallery
{
public:
    explicit Gallery(Appearance appearance) : window(MNKitTest::host(appearance, {940, 330}))
    {
        window->setStyle(&style);
        grid = new QGridLayout(window.get());
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(16);
    }

    QLabel *caption(const QString &text, int row)
    {
        auto *label = new QLabel(text);
        label->setFont(MNFonts::style(MNFonts::Style::caption));
        grid->addWidget(label, row, 0);
        return label;
    }

    template<class W>
    W *place(W *widget, int row, int column)
    {
        widget->setStyle(&style);
        grid->addWidget(widget, row, column, Qt::AlignLeft | Qt::AlignVCenter);
        return widget;
    }

    QPushButton *button(QHBoxLayout *row, const QString &title, bool primary = false)
    {
        auto *b = new QPushButton(title);
        b->setStyle(&style);
        row->addWidget(b);
        b->setFont(MNInnerButtonStyle::labelFont());
        MNInnerButtonStyle::setPrimary(b, primary);
        return b;
    }

    MNInnerButtonStyle style;
    std::unique_ptr<QWidget> window;
    QGridLayout *grid = nullptr;
};

QString galleryFolder(QTemporaryDir &fallback)
{
    const QString wanted = qEnvironmentVariable("MNEMORA_UI_GALLERY_DIR");
    if (!wanted.isEmpty() && QDir().mkpath(wanted))
        return wanted;
    return fallback.path();
}

TEST(MNUiKitGallery, DrawsEveryControlInBothAppearances)
{
    QTemporaryDir fallback;
    const QString folder = galleryFolder(fallback);
    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        Gallery g(appearance);

        g.caption(u"Segmented"_s, 0);
        auto *language = g.place(new MNExactSegmented({{u"pl"_s, u"PL"_s}, {u"en"_s, u"EN"_s}}, u"pl"_s), 0, 1);
        language->setFixedWidth(96);
        auto *provider = g.place(new MNExactSegmented({{0, u"Wszystkie"_s}, {1, u"ChatGPT"_s},
                                                       {2, u"Claude"_s}, {3, u"Gemini"_s}}, 2), 0, 2);
        auto *disabled = g.place(new MNExactSegmented({{0, u"Aktywne"_s}, {1, u"Ukryte"_s}, {2, u"Kosz"_s}}, 0),
                                 0, 3);
        disabled->setEnabled(false);

        g.caption(u"Buttons"_s, 1);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        g.grid->addLayout(buttons, 1, 1, 1, 4, Qt::AlignLeft);
        g.button(buttons, u"Wyczyść"_s);
        auto *hovered = g.button(buttons, u"Hover"_s);
        g.button(buttons, u"Primary"_s, true);
        g.button(buttons, u"Pressed"_s)->setDown(true);
        g.button(buttons, u"Disabled"_s)->setEnabled(false);
        g.button(buttons, u"Disabled primary"_s, true)->setEnabled(false);

        g.caption(u"Surfaces"_s, 2);
        auto *card = g.place(new QLabel(u"  card, radius 9  "_s), 2, 1);
        card->setMinimumHeight(40);
        telvikSurface(card, &MNTheme::card, 9);
        auto *fieldHost = g.place(new QWidget, 2, 2);
        auto *fieldLayout = new QVBoxLayout(fieldHost);
        fieldLayout->setContentsMargins(9, 7, 9, 7);
        auto *field = new QLineEdit;
        field->setFrame(false);
        field->setPlaceholderText(u"Szukaj w tytułach"_s);
        QPalette clear = field->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(clear);
        fieldLayout->addWidget(field);
        telvikSurface(fieldHost, &MNTheme::field, 8);
        auto *row = g.place(new QLabel(u"  selected row, radius 7  "_s), 2, 3);
        row->setMinimumHeight(40);
        telvikSurface(row, &MNTheme::selected, 7);

        g.caption(u"Hover ring"_s, 3);
        auto *plain = g.place(new QPushButton(u"Plain row button"_s), 3, 1);
        plain->setFlat(true);
        telvikHoverOutline(plain);
        auto *plainIdle = g.place(new QPushButton(u"Plain, not hovered"_s), 3, 2);
        plainIdle->setFlat(true);
        telvikHoverOutline(plainIdle);

        g.caption(u"Tooltip, switcher"_s, 4);
        g.place(new MNCompactNavTooltip(u"Wiedza"_s), 4, 1);
        auto *lightSelected = g.place(new MNAppearanceSwitcher, 4, 2);
        lightSelected->setSelection(u"light"_s);
        auto *darkSelected = g.place(new MNAppearanceSwitcher, 4, 3);
        darkSelected->setSelection(u"dark"_s);
        g.grid->setRowStretch(5, 1);
        g.grid->setColumnStretch(5, 1);

        g.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(g.window.get()));
        MNKitTest::pointerOnto(hovered, hovered->rect().center());
        MNKitTest::enter(provider->segments()[3]);
        MNKitTest::enter(disabled->segments()[1]);
        MNKitTest::enter(plain);
        MNKitTest::enter(darkSelected->lightButton());
        QCoreApplication::processEvents();

        const QImage image = MNKitTest::grab(g.window.get());
        const QString name = appearance == Appearance::dark ? u"uikit-dark.png"_s : u"uikit-light.png"_s;
        ASSERT_TRUE(image.save(folder + u'/' + name));
        EXPECT_TRUE(MNKitTest::near(image.pixelColor(5, 5), MNTheme::canvas(appearance)));
        EXPECT_TRUE(hovered->underMouse());
    }
}

} // namespace
