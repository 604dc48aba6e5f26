/*
 * Holds the audit recording flag and ends any recording when the application is about to quit.
 */
#include "app/models/AuditViewModel.h"

#include <QCoreApplication>

namespace tesmerin {

AuditViewModel::AuditViewModel(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &AuditViewModel::stop);
    }
}

void AuditViewModel::stop()
{
    // Raised on every stop, so work begun for an older recording sees a changed generation.
    ++m_generation;
    if (m_isRecording) {
        m_isRecording = false;
        emit isRecordingChanged();
    }
}

} // namespace tesmerin
