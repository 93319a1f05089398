#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

class FrameLibrary;
class HolePunchTool;
class ImageMailbox;
class LayoutAnalyzer;

// The operator's hole-punch editing session on one opaque frame: frame-relative coordinates to
// pixels, user texts for the tool's refusals, the preview image and the commit, which runs in
// the background through the frame folder's queue. Lives on the GUI thread.
class HolePunchSession : public QObject
{
    Q_OBJECT
public:
    HolePunchSession(FrameLibrary* frames, LayoutAnalyzer* analyzer, QObject* parent = nullptr);
    ~HolePunchSession() override;

    // Where the preview is shown; may be null.
    void setPreviewMailbox(ImageMailbox* mailbox);

    bool start(const QString& pngPath);
    int addSeed(double xNorm, double yNorm, int tolerancePercent);
    int addRect(double xNorm, double yNorm, double wNorm, double hNorm);
    bool removeRegion(int regionId);
    bool mergeRegions(const QVariantList& regionIds);
    void reset();
    void cancel();
    QVariantList regions();
    void commit(int eventId);

    // The operator's text for a refusal code of the hole-punch tool.
    static QString errorMessage(const QString& code);

signals:
    void error(const QString& message);
    void previewUpdated();
    void commitFinished(bool success, const QString& pngPath, const QString& errorMessage);
    // The committed frame is now in the event's library.
    void layoutUploaded(int eventId);

private:
    HolePunchTool* tool();
    bool busy(const char* operation) const;
    void pushPreview();

    FrameLibrary* m_frames = nullptr;
    LayoutAnalyzer* m_analyzer = nullptr;
    ImageMailbox* m_mailbox = nullptr;
    // Shared with a running commit, which may outlive the session at shutdown.
    std::shared_ptr<HolePunchTool> m_tool;
    QString m_pngPath;
    QString m_jsonPath;
    bool m_committing = false;
    bool m_cancelPending = false;
};
