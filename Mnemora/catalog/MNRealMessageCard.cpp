/*
 * Builds one framed card from a message node: a role caption, the node's text in a long-text view
 * when it is non-empty, and, when a variant is given, a row with a label between two chevron
 * buttons. Each chevron click emits variantChosen with the variant's parent and either its
 * previousId or its nextId. Only the node id is kept after construction. A change of language
 * therefore needs a new card, not an update of this one.
 */
#include "catalog/MNRealMessageCard.h"

#include "core/MNText.h"
#include "ui/MNFonts.h"
#include "ui/MNLongTextView.h"
#include "ui/MNPlainButtonHover.h"
#include "ui/MNSurfaceModifier.h"
#include "ui/MNSymbolView.h"
#include "ui/MNTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MNRealMessageCard::MNRealMessageCard(const MNRealMessageNode &node,
                                     const std::optional<MNAnswerBranch::Variant> &variant, bool isPL,
                                     QWidget *parent)
    : QFrame(parent), m_nodeId(node.id)
{
    setObjectName(u"mn-message-card"_s);
    // Exposes the id as a dynamic property as well as through nodeId().
    setProperty("nodeId", node.id);
    telvikSurface(this, &MNTheme::card, 9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *role = new QLabel(roleLabel(node.role, isPL), this);
    role->setObjectName(u"mn-message-role"_s);
    // Plain text, so a role stored with markup characters shows exactly as stored.
    role->setTextFormat(Qt::PlainText);
    QFont roleFont = MNFonts::style(MNFonts::Style::caption);
    roleFont.setWeight(QFont::DemiBold);
    role->setFont(roleFont);
    role->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(role);

    // An empty text still gets its card, with only the role (and the variant row).
    const QString text = node.text.value_or(QString());
    if (!text.isEmpty()) {
        // Pasted logs of many megabytes: laid out only where drawn, so a size
        // query of the column never walks the whole text.
        auto *body = new MNLongTextView(this);
        body->setObjectName(u"mn-message-text"_s);
        body->setFont(MNFonts::system());
        body->setText(text);
        column->addWidget(body);
    }

    if (variant) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // Copied out of the optional so that both lambdas own the ids they emit, whatever becomes
        // of the caller's argument.
        const MNAnswerBranch::Variant choice = *variant;
        auto *previous = chevronButton(u"chevron.left"_s, u"mn-variant-previous"_s,
                                       MNText{u"Poprzedni wariant", u"Previous variant"}.in(isPL));
        connect(previous, &QToolButton::clicked, this,
                [this, choice] { emit variantChosen(choice.parent, choice.previousId); });
        auto *label = new QLabel(MNAnswerBranch::variantLabel(choice, isPL), this);
        label->setObjectName(u"mn-variant-label"_s);
        label->setFont(MNFonts::style(MNFonts::Style::caption));
        auto *next = chevronButton(u"chevron.right"_s, u"mn-variant-next"_s,
                                   MNText{u"Następny wariant", u"Next variant"}.in(isPL));
        connect(next, &QToolButton::clicked, this,
                [this, choice] { emit variantChosen(choice.parent, choice.nextId); });
        row->addWidget(previous, 0, Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addWidget(next, 0, Qt::AlignVCenter);
        // The stretch keeps the variant row packed to the left instead of spreading across the
        // card.
        row->addStretch(1);
        column->addLayout(row);
    }
}

QSize MNRealMessageCard::sizeHint() const
{
    // The layout's hint without its height-for-width pass: the height a card
    // gets comes from heightForWidth at its real width, and nothing is laid
    // out for the hint's width.
    return layout()->sizeHint();
}

QString MNRealMessageCard::roleLabel(const QString &role, bool isPL)
{
    // The comparisons are exact and case-sensitive: "user" becomes User or Użytkownik, while
    // "User" or "system" is returned unchanged.
    if (role == u"user"_s)
        return MNText{u"Użytkownik", u"User"}.in(isPL);
    if (role == u"assistant"_s)
        return MNText{u"Asystent", u"Assistant"}.in(isPL);
    return role;
}

QToolButton *MNRealMessageCard::chevronButton(const QString &symbol, const QString &objectName,
                                              const QString &label)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    // The button shows only an icon, so the label serves as both its accessible name and its
    // tooltip.
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 22);
    // Removes the button's own frame and fill, so that only the symbol view and the hover outline
    // are drawn.
    button->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    // The symbol is a child view rather than a QIcon. Its geometry is set by hand to cover the
    // whole 24×22 button, because the button has no layout.
    auto *icon = new MNSymbolView(symbol, 11, &MNTheme::ink, 0.8, button);
    icon->setGeometry(0, 0, 24, 22);
    telvikHoverOutline(button);
    return button;
}
