#include "import/MnemoraHistoryBrowser.h"

MnemoraHistoryBrowser::MnemoraHistoryBrowser(QObject *parent) : QObject(parent) {}

void MnemoraHistoryBrowser::connect(int port, const QString &token)
{
    if (port < 1 || port > 65535 || token.isEmpty())
        return;
    m_port = port;
    m_token = token;
    emit connectionChanged();
}

void MnemoraHistoryBrowser::stop()
{
    const bool had = m_port || m_token;
    m_port.reset();
    m_token.reset();
    if (had)
        emit connectionChanged();
}
