#pragma once

#include <QString>
#include <QWidget>

class MNSettings;
class QAbstractButton;

// The two-button light/dark switch: "sun.max" writes "light", "moon" writes
// "dark". A button is selected when the selection is exactly its value, so a
// stored value that is neither selects no button.
class MNAppearanceSwitcher : public QWidget
{
    Q_OBJECT
public:
    explicit MNAppearanceSwitcher(QWidget *parent = nullptr);

    static constexpr int spacing = 2;
    static constexpr QSize buttonSize{25, 26};
    // A symbol at the 12-pixel system font size fills about 14 pixels.
    static constexpr int symbolPixelSize = 14;

    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);

    bool isPolish() const { return m_polish; }
    void setPolish(bool polish);

    // Two-way binding to the stored appearance setting: a click stores its value,
    // and a change of the setting (from any window) shows here.
    void bindToSettings(MNSettings &settings);

    QAbstractButton *lightButton() const { return m_light; }
    QAbstractButton *darkButton() const { return m_dark; }

signals:
    void selectionChanged(const QString &selection);
    // A click, after the selection was written; also on the selected button.
    void activated(const QString &value);

private:
    QAbstractButton *appearanceButton(const QString &symbol, const QString &value);
    void refreshTexts();
    void refreshSelected();

    QAbstractButton *m_light = nullptr;
    QAbstractButton *m_dark = nullptr;
    QString m_selection;
    bool m_polish = true;
};
