#pragma once

#include <QWidget>

class MNLongTextView;
class MNMemoryNotesModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

// The notes page: the Claude memory notes with a search field, and the selected
// note's title, description and full content. It reads the notes database when
// shown, when the window reports a new import (a new reload token) and on
// Refresh; it never writes.
class MnemoraNotesView : public QWidget
{
    Q_OBJECT
public:
    MnemoraNotesView(bool isPL, int reloadToken, QWidget *parent = nullptr);

    MNMemoryNotesModel *model() const { return m_model; }
    bool isPL() const { return m_isPL; }
    void setIsPL(bool isPL);
    int reloadToken() const { return m_reloadToken; }
    // A new token reads the notes again (at once while the page is shown).
    void setReloadToken(int token);

    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshTexts();
    void showList();
    void showSelection();
    void showDetail();

    bool m_isPL;
    int m_reloadToken;
    MNMemoryNotesModel *m_model;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_error;
    QLabel *m_heading;
    QPushButton *m_refresh;
    QLineEdit *m_search;
    QListWidget *m_list;
    QLabel *m_empty;
    QStackedWidget *m_detail;
    MNLongTextView *m_noteTitle;
    MNLongTextView *m_noteDescription;
    MNLongTextView *m_noteContent;
    QLabel *m_nothingSelected;
};
