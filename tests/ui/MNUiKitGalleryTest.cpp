// Draws every UI kit control, in its notable states, in both appearances, checks
// each one's outline and fill in the grab, and saves each gallery as a PNG: to $MNEMORA_UI_GALLERY_DIR when set (for looking at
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

// Host window of 940×330 laid out as a grid, with captions in column 0 and controls in the columns
// after it. Every control added through it draws with the gallery's own MNInnerButtonStyle instead
// of the application style.
class Gallery
{
public:
    explicit Gallery(Appearance appearance) : window(MNKitTest::host(appearance, {940, 330}))
    {
        window->setStyle(&style);
        // The layout is parented to the window, which then owns it and every widget added to it.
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
        // The style is set on each placed control, so the grab shows MNInnerButtonStyle's drawing
        // for all of them.
        widget->setStyle(&style);
        grid->addWidget(widget, row, column, Qt::AlignLeft | Qt::AlignVCenter);
        return widget;
    }

    QPushButton *button(QHBoxLayout *row, const QString &title, bool primary = false)
    {
        auto *b = new QPushButton(title);
        b->setStyle(&style);
        row->addWidget(b);
        // setPrimary selects the primary look, which the checks below expect to show an accent
        // edge.
        b->setFont(MNInnerButtonStyle::labelFont());
        MNInnerButtonStyle::setPrimary(b, primary);
        return b;
    }

    // Declared before window, so it is destroyed after the widgets that use it; QWidget::setStyle
    // does not take ownership of the style.
    MNInnerButtonStyle style;
    std::unique_ptr<QWidget> window;
    QGridLayout *grid = nullptr;
};

// Uses the environment folder only when it is set and can be created; otherwise it uses the
// QTemporaryDir, which the caller keeps alive until the images are saved.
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
        // Segments are given as key and label pairs, with the selected key as the last argument:
        // "pl" here selects segment 0, and 2 below selects segment 2.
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
        // All six buttons share one horizontal row that spans columns 1 to 4.
        g.grid->addLayout(buttons, 1, 1, 1, 4, Qt::AlignLeft);
        g.button(buttons, u"Wyczyść"_s);
        auto *hovered = g.button(buttons, u"Hover"_s);
        g.button(buttons, u"Primary"_s, true);
        // setDown shows the pressed state without a click.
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
        // A transparent Base lets the field surface behind the borderless line edit show through.
        QPalette clear = field->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(clear);
        fieldLayout->addWidget(field);
        // The surface goes on the host, and the host's 9 and 7 pixel margins keep the edit inside
        // the rounded border.
        telvikSurface(fieldHost, &MNTheme::field, 8);
        auto *selectedRow = g.place(new QLabel(u"  selected row, radius 7  "_s), 2, 3);
        selectedRow->setMinimumHeight(40);
        telvikSurface(selectedRow, &MNTheme::selected, 7);

        g.caption(u"Hover ring"_s, 3);
        auto *plain = g.place(new QPushButton(u"Plain row button"_s), 3, 1);
        plain->setFlat(true);
        telvikHoverOutline(plain);
        auto *plainIdle = g.place(new QPushButton(u"Plain, not hovered"_s), 3, 2);
        plainIdle->setFlat(true);
        // Has the hover ring but is never entered, so it must look like bare canvas.
        telvikHoverOutline(plainIdle);

        g.caption(u"Tooltip, switcher"_s, 4);
        auto *tooltip = g.place(new MNCompactNavTooltip(u"Wiedza"_s), 4, 1);
        auto *lightSelected = g.place(new MNAppearanceSwitcher, 4, 2);
        lightSelected->setSelection(u"light"_s);
        auto *darkSelected = g.place(new MNAppearanceSwitcher, 4, 3);
        darkSelected->setSelection(u"dark"_s);
        // Stretch on row 5 and column 5 takes up the spare space, so the controls keep their
        // natural size at the top left.
        g.grid->setRowStretch(5, 1);
        g.grid->setColumnStretch(5, 1);

        g.window->show();
        // Waits until the window is exposed, so the pointer move, the enter events and the grab
        // all act on a shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(g.window.get()));
        // Moves the pointer onto the button, so that underMouse holds for the check after the
        // save.
        MNKitTest::pointerOnto(hovered, hovered->rect().center());
        // Hover comes from enter events: on the provider's fourth segment, the disabled control's
        // second segment, the plain button and the dark switcher's light button.
        MNKitTest::enter(provider->segments()[3]);
        MNKitTest::enter(disabled->segments()[1]);
        MNKitTest::enter(plain);
        MNKitTest::enter(darkSelected->lightButton());
        // Lets the repaints caused by those hovers run before the grab.
        QCoreApplication::processEvents();

        const QImage image = MNKitTest::grab(g.window.get());
        const QString name = appearance == Appearance::dark ? u"uikit-dark.png"_s : u"uikit-light.png"_s;
        // Saved before the underMouse assert and the look checks, so a failing run still leaves
        // the image to inspect.
        ASSERT_TRUE(image.save(folder + u'/' + name));
        ASSERT_TRUE(hovered->underMouse());

        // Each control's look in the grab: the colour on its outline (the middle of
        // its top and left edges) and inside it, beside its texts.
        const QColor canvas = MNTheme::canvas(appearance);
        const QColor accent = MNTheme::accent();
        const QColor line = MNTheme::line(appearance);
        const QColor panel = MNTheme::panel(appearance);
        const QColor ink = MNTheme::ink(appearance);
        // Expected button fill, built from ink at inkOpacity over the canvas and the button's
        // overall opacity: ink opacity is 0.06 at rest and 0.10 when hovered, and overall opacity
        // is 0.78 pressed and 0.38 disabled.
        const auto buttonFill = [&](qreal inkOpacity, qreal opacity) {
            return MNKitTest::over(canvas, MNTheme::withOpacity(ink, inkOpacity), opacity);
        };
        // The edge puts the border colour on top of that fill, at the same overall opacity.
        const auto buttonEdge = [&](qreal inkOpacity, const QColor &border, qreal opacity) {
            return MNKitTest::over(buttonFill(inkOpacity, opacity), border, opacity);
        };
        // A disabled selected segment shows the panel at MNExactSegmentButton::disabledOpacity
        // over the canvas, both on its edge and inside.
        const QColor disabledSelected = MNKitTest::over(canvas, panel, MNExactSegmentButton::disabledOpacity);
        struct Look
        {
            const char *name;
            QWidget *widget;
            QColor edge;
            QColor inside;
        };
        // Takes the buttons from the layout in insertion order, so row[0] to row[5] match the six
        // button calls above.
        QList<QWidget *> row;
        for (int i = 0; i < buttons->count(); ++i)
            row.append(buttons->itemAt(i)->widget());
        const Look looks[] = {
            {"selected segment", language->segments()[0], accent, panel},
            {"segment", language->segments()[1], canvas, canvas},
            {"segment", provider->segments()[1], canvas, canvas},
            {"selected segment", provider->segments()[2], accent, panel},
            {"hovered segment", provider->segments()[3], accent, canvas},
            {"disabled selected segment", disabled->segments()[0], disabledSelected, disabledSelected},
            {"disabled hovered segment", disabled->segments()[1], canvas, canvas},
            {"button", row[0], buttonEdge(0.06, line, 1), buttonFill(0.06, 1)},
            {"hovered button", row[1], accent, buttonFill(0.10, 1)},
            {"primary button", row[2], accent, buttonFill(0.06, 1)},
            {"pressed button", row[3], buttonEdge(0.06, line, 0.78), buttonFill(0.06, 0.78)},
            {"disabled button", row[4], buttonEdge(0.06, line, 0.38), buttonFill(0.06, 0.38)},
            {"disabled primary button", row[5], buttonEdge(0.06, line, 0.38), buttonFill(0.06, 0.38)},
            {"card surface", card, MNKitTest::over(MNTheme::card(appearance), line), MNTheme::card(appearance)},
            {"field surface", fieldHost, MNKitTest::over(MNTheme::field(appearance), line), MNTheme::field(appearance)},
            {"selected-row surface", selectedRow, MNKitTest::over(MNTheme::selected(appearance), line),
             MNTheme::selected(appearance)},
            {"hovered plain button", plain, accent, canvas},
            {"plain button", plainIdle, canvas, canvas},
            {"tooltip", tooltip, MNTheme::navigationDivider(appearance), panel},
            {"hovered switcher button", darkSelected->lightButton(), accent, canvas},
            {"switcher button", lightSelected->lightButton(), canvas, canvas},
            {"switcher button", lightSelected->darkButton(), canvas, canvas},
        };
        for (const Look &look : looks) {
            SCOPED_TRACE(look.name);
            // Maps the widget's origin into window coordinates, because the grab covers the whole
            // window.
            const QPoint origin = look.widget->mapTo(g.window.get(), QPoint(0, 0));
            const QSize size = look.widget->size();
            // Samples the middle of the top edge, the middle of the left edge, and a point 4
            // pixels in from the left edge, which lies left of any centred text.
            EXPECT_TRUE(MNKitTest::near(image.pixelColor(origin + QPoint(size.width() / 2, 0)), look.edge, 4));
            EXPECT_TRUE(MNKitTest::near(image.pixelColor(origin + QPoint(0, size.height() / 2)), look.edge, 4));
            EXPECT_TRUE(MNKitTest::near(image.pixelColor(origin + QPoint(4, size.height() / 2)), look.inside, 4));
        }

        // The switchers tint the selected appearance's symbol with the accent (warm
        // pixels), the other one in muted ink (drawn, but nothing warm).
        const auto symbolPixels = [&](QWidget *button, bool warm) {
            // Examines the centred square of symbolPixelSize inside the button, mapped into window
            // coordinates.
            const int side = MNAppearanceSwitcher::symbolPixelSize;
            const QPoint corner((button->width() - side) / 2, (button->height() - side) / 2);
            const QRect area(button->mapTo(g.window.get(), corner), QSize(side, side));
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // In warm mode, counts pixels whose red exceeds blue by more than 50, as the
                    // accent does; otherwise counts any pixel clearly away from the canvas.
                    count += warm ? pixel.red() - pixel.blue() > 50 : !MNKitTest::near(pixel, canvas, 40);
                }
            }
            return count;
        };
        for (auto *switcher : {lightSelected, darkSelected}) {
            QWidget *chosen = switcher == lightSelected ? switcher->lightButton() : switcher->darkButton();
            QWidget *other = switcher == lightSelected ? switcher->darkButton() : switcher->lightButton();
            EXPECT_GT(symbolPixels(chosen, true), 5);
            EXPECT_EQ(symbolPixels(other, true), 0);
            EXPECT_GT(symbolPixels(other, false), 5);
        }
        // (5, 5) lies inside the grid's 20-pixel margin, so only the bare canvas shows there.
        EXPECT_TRUE(MNKitTest::near(image.pixelColor(5, 5), canvas));
    }
}

} // namespace
