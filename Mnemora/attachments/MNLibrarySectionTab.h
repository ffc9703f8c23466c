#pragma once

#include <QAbstractButton>
#include <QString>

// One section tab of the attachment library: the section's name over its count,
// on the card surface; the chosen tab draws both in the accent colour inside an
// accent ring. A plain-style button: the hover ring shows while the pointer is
// over it.
class MNLibrarySectionTab : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int minimumHeight = 54;
    static constexpr qreal radius = 9;

    MNLibrarySectionTab(const QString &section, QWidget *parent = nullptr);

    const QString &section() const { return m_section; }
    void setLabel(const QString &label);
    QString label() const { return text(); }
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_section;
    qint64 m_count = 0;
    bool m_selected = false;
};
