#pragma once
// A borderless button with a picture above a caption: raised while the pointer
// is over it, lowered while pressed, clicked from the picture or the caption.

#include <QPixmap>
#include <QWidget>

class TVelkImageButton : public QWidget {
    Q_OBJECT
public:
    explicit TVelkImageButton(QWidget* parent = nullptr);

    QPixmap Picture() const { return m_picture; }
    void SetPicture(const QPixmap& picture);
    QString Text() const { return m_text; }
    void SetText(const QString& text);
    bool ShowText() const { return m_showText; }
    void SetShowText(bool show);

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    QString m_text;
    bool m_showText = true;
    bool m_hover = false;
    bool m_pressed = false;
};

// Simple drawn pictures for the toolbar and the service buttons, so the
// program needs no image files.
namespace icons {
enum class Glyph { Login, Bill, Balance, Notes, Settings, Exit, Chat, Delete };
QPixmap Draw(Glyph glyph, int size = 32);
} // namespace icons
