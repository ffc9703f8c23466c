#pragma once

#include "app/MNEngineControl.h"

#include <QObject>

class MnemoraEngine;

// The process's engine as a window sees it. notice() fires whenever the
// engine's readiness or phase changes, which is also when its port and token
// may have been learnt or forgotten.
class MnemoraEngineControl : public QObject, public MNEngineControl
{
    Q_OBJECT
public:
    explicit MnemoraEngineControl(MnemoraEngine &engine, QObject *parent = nullptr);

    MnemoraEngine &engine() const { return m_engine; }

    void start() override;
    void stop() override;
    bool isReady() const override;
    MnemoraDemoPhase phase() const override;
    MNOptionalServiceConnection connection() const override;

signals:
    void notice();

private:
    MnemoraEngine &m_engine;
};
