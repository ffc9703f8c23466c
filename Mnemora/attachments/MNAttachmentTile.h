#pragma once

#include <QAbstractButton>

// A clickable attachment card: a plain-style button drawn on the card surface
// with the hover ring. It loads its preview once, the first time load() is
// called, which its grid does when the card first comes into the visible part
// of the scroll view; later calls do nothing. A click calls the owner's action
// (clicked()); the card never opens anything itself.
class MNAttachmentTile : public QAbstractButton
{
    Q_OBJECT
public:
    virtual void load() = 0;
    bool requested() const { return m_requested; }

protected:
    explicit MNAttachmentTile(QWidget *parent);

    // True the first time only.
    bool beginLoad();
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_requested = false;
};
