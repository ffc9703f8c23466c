#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The AI connections page. This build carries the page's history import
// section only; the connections themselves are not part of it yet. The page
// neither starts nor stops the local-service engine.
class AIConnectionsView : public QWidget
{
    Q_OBJECT
public:
    AIConnectionsView(bool isPL, std::function<void()> onImport, QWidget *parent = nullptr);

    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);

private:
    void refreshTexts();

    bool m_isPL;
    std::function<void()> m_onImport;
    QLabel *m_importHeading;
    QPushButton *m_importButton;
};
