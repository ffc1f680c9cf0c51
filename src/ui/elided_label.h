#pragma once
// TElidedLabel: a one-line label that may be narrower than its text. It asks
// for the whole text's width, but gives way down to a few characters and then
// ends what it shows with "…"; the whole text is its tool tip while it is cut.
// The status bar's lines use it, so that they never hold the window wide.

#include <QLabel>

namespace zelvo {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* Parent = nullptr);

    // How much of its text it keeps at the least, in average characters.
    void SetMinimumCharacters(int Count);
    QSize minimumSizeHint() const override;
    // The text as drawn at the present width.
    QString ShownText() const;

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    int FMinimumCharacters = 4;
};

}  // namespace zelvo
