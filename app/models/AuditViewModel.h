#pragma once

#include <QObject>

namespace tesmerin {

// The audit log's model: whether the sandbox's denials are being recorded. Created once by the application when
// the screens first need it; it stops any recording when the application quits, so that no reader of the system
// log outlives the application. Main thread only.
class AuditViewModel : public QObject {
    Q_OBJECT
public:
    explicit AuditViewModel(QObject* parent = nullptr);

    bool isRecording() const { return m_isRecording; }
    // Counts starts and stops: work begun for an older recording compares it before it changes the model.
    qint64 generation() const { return m_generation; }

    // Ends a recording; harmless when none runs.
    void stop();

signals:
    void isRecordingChanged();

private:
    bool m_isRecording = false;
    qint64 m_generation = 0;
};

} // namespace tesmerin
