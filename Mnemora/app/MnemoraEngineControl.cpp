/*
 * Adapts a MnemoraEngine, held by reference and not owned, to MNEngineControl. start, stop,
 * readiness and phase pass straight through, and changes of readiness or phase are re-emitted as
 * notice().
 */
#include "app/MnemoraEngineControl.h"

#include "app/MnemoraEngine.h"

MnemoraEngineControl::MnemoraEngineControl(MnemoraEngine &engine, QObject *parent)
    : QObject(parent), m_engine(engine)
{
    connect(&m_engine, &MnemoraEngine::isReadyChanged, this, &MnemoraEngineControl::notice);
    connect(&m_engine, &MnemoraEngine::phaseChanged, this, &MnemoraEngineControl::notice);
}

void MnemoraEngineControl::start()
{
    m_engine.start();
}

void MnemoraEngineControl::stop()
{
    m_engine.stop();
}

bool MnemoraEngineControl::isReady() const
{
    return m_engine.isReady();
}

MnemoraDemoPhase MnemoraEngineControl::phase() const
{
    return m_engine.phase();
}

// A connection exists only while both port and token are known. The engine holds both only between
// a handshake and the next stop().
MNOptionalServiceConnection MnemoraEngineControl::connection() const
{
    const auto port = m_engine.port();
    const auto token = m_engine.token();
    if (!port || !token)
        return std::nullopt;
    return MNServiceConnection{*port, *token};
}
