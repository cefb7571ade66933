#pragma once
// The window of a dialog or of the wizard frame. What the person does to the
// window itself (the close box, Escape, minimising) goes to the handlers
// given; painting goes to the model window's own paint step.
#include <QDialog>
#include <functional>

class QPainter;

namespace platform {

class CTopLevelWidget final : public QDialog {
public:
    struct Handlers {
        std::function<void()> fnClose;
        std::function<void(bool bMinimised)> fnMinimised;
        std::function<void(QPainter&, const QWidget&)> fnPaint;
    };

    CTopLevelWidget(QWidget* pOwner, Handlers handlers);

protected:
    // The model decides whether the window closes: Qt's own close is refused.
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    Handlers m_handlers;
};

}  // namespace platform
