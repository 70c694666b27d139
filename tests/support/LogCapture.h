#pragma once

// Everything the program logs while the object lives, with the given categories turned on,
// as the administrator would turn them on. Messages go nowhere else meanwhile.

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace zandrel::test {

class LogCapture {
public:
    explicit LogCapture(const QString& rules = QStringLiteral("zandrel.*=true")) {
        QLoggingCategory::setFilterRules(rules);
        instance_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each message as "category: text".
    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    QString text() const { return lines().join(u'\n'); }

private:
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (!instance_) return;
        QMutexLocker lock(&instance_->mutex_);
        instance_->lines_ << QString::fromLatin1(context.category ? context.category : "default") +
                                 QStringLiteral(": ") + message;
    }

    static inline LogCapture* instance_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

}  // namespace zandrel::test
