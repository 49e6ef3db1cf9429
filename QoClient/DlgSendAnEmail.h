#pragma once
// "Send an Email to Brumel": a comment, a question or a problem report with the logs.

#include <QDialog>

class QPushButton;

class TFormSendAnEmail : public QDialog {
    Q_OBJECT
public:
    explicit TFormSendAnEmail(QWidget* parent = nullptr);
    QPushButton* CommentButton() const { return FComment; }
    QPushButton* QuestionButton() const { return FQuestion; }
    QPushButton* ProblemButton() const { return FProblem; }

private:
    QPushButton* FComment;
    QPushButton* FQuestion;
    QPushButton* FProblem;
};
