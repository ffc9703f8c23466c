#pragma once

#include "archive/MNAnswerBranch.h"
#include "archive/MNRealMessageNode.h"

#include <QFrame>

#include <optional>

class QLabel;
class QToolButton;

// One message of the answer branch: its role, its text (selectable) and, for a
// node among sibling answers, the variant row whose chevrons move the branch to
// the sibling before or after (wrapping around).
class MNRealMessageCard : public QFrame
{
    Q_OBJECT
public:
    MNRealMessageCard(const MNRealMessageNode &node, const std::optional<MNAnswerBranch::Variant> &variant,
                      bool isPL, QWidget *parent = nullptr);

    // "user" and "assistant" exactly are named in the language; every other role shows as stored.
    static QString roleLabel(const QString &role, bool isPL);

    const QString &nodeId() const { return m_nodeId; }

    QSize sizeHint() const override;

signals:
    // The user asked to follow `childId` below `parent`.
    void variantChosen(const QString &parent, const QString &childId);

private:
    QToolButton *chevronButton(const QString &symbol, const QString &objectName, const QString &label);

    QString m_nodeId;
};
