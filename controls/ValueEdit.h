#pragma once
// A line edit for a value that a refresh changes (a form's analog values,
// its digital groups). Qt repaints whatever lies behind a widget that is not
// opaque, so each change of such an edit's text would also repaint the group
// boxes around it, dozens of times per refresh. This edit is opaque to Qt
// from its second paint on (the first, often of a form shown only briefly,
// is Qt's, over what Qt paints behind it) and paints what lies behind it
// itself: the drawing of its ancestors under it (their own drawing only,
// none of their other children), kept as one picture for all such edits of
// a parent and made again (and the edits repainted) after any of those
// ancestors paints. The edit's panel then blends its rounded corners over
// the same pixels as before: it looks exactly as a plain line edit.
#include <QLineEdit>
#include <QPointer>
#include <QRect>

class CValueEditBackdrop;

class CValueEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CValueEdit(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CValueEditBackdrop;
    QPointer<CValueEditBackdrop> m_backdrop;
    // The backdrop's picture that was seen to cover this edit, and where.
    quint64 m_coveredBy = 0;
    QRect m_coveredAt;
    // The count of its ancestors' paints at its last paint.
    quint64 m_paintedIn = 0;
};
