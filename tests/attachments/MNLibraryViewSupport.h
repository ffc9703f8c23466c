#pragma once

#include "platform/MNPlatformServices.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Questions answered in advance, in order; each asked question is recorded.
// With nothing planned a question is answered with its cancel button.
class MNPlannedAlerts final : public MNAlerts
{
public:
    MNPlannedAlerts() { MNPlatformServices::setAlertsForTests(this); }
    ~MNPlannedAlerts() override { uninstall(); }
    // The desktop's own questions answer from now on.
    void uninstall() { MNPlatformServices::setAlertsForTests(nullptr); }

    MNAlertAnswer ask(QWidget *, const MNAlert &alert) override
    {
        asked.append(alert);
        MNAlertAnswer answer;
        answer.button = planned.isEmpty() ? alert.cancelIndex : planned.takeFirst();
        return answer;
    }

    QList<int> planned;
    QList<MNAlert> asked;
};

// Presses a key in the next message box that opens (the real desktop alert),
// noting its title; fails nothing by itself, so the caller checks `seen`.
class MNNextMessageBox
{
public:
    explicit MNNextMessageBox(Qt::Key key = Qt::Key_Escape)
    {
        auto *timer = new QTimer;
        timer->setInterval(20);
        auto state = m_state;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, state, key] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                state->title = box->text();
                state->seen = true;
                QTest::keyClick(box, key);
                timer->stop();
                timer->deleteLater();
                return;
            }
            if (++state->attempts > 500) {  // ten seconds
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start();
    }

    bool seen() const { return m_state->seen; }
    QString title() const { return m_state->title; }

private:
    struct State
    {
        bool seen = false;
        QString title;
        int attempts = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The fixture builder's spec: conversations and entries.
namespace MNLibrarySpec {

inline QJsonObject conversation(const QString &id, const QString &title)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}};
}

inline QJsonObject entry(const QString &name, const QString &kind, int seed, const QStringList &links = {})
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("seed"), seed},
            {QStringLiteral("links"), QJsonArray::fromStringList(links)}};
}

inline QByteArray spec(const QJsonArray &conversations, const QJsonArray &entries)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("conversations"), conversations},
                                     {QStringLiteral("entries"), entries}})
        .toJson(QJsonDocument::Compact);
}

} // namespace MNLibrarySpec
