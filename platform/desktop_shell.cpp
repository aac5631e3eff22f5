/*
 * Closes the shell's overview by reading its OverviewActive property with Properties Get and, only
 * when that read returns true, writing false with Properties Set. Each step is an asynchronous
 * call whose answer is handled on the context object's thread. The caller's callback runs only
 * after the Set call is answered without error.
 */
#include "platform/desktop_shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace marovia {
namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");

QDBusMessage overviewCall(const QString& method) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      kShell, QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.freedesktop.DBus.Properties"), method);
  // Get and Set both take the interface name and then the property name; Set takes its new value
  // after these two.
  call << kShell << QStringLiteral("OverviewActive");
  call.setAutoStartService(false);  // no shell is started for this
  return call;
}

// Runs done(reply) on context's thread once the call is answered or has failed.
void callAsync(QObject* context, const QDBusMessage& call, std::function<void(const QDBusMessage&)> done) {
  // The watcher is a child of context, so it is deleted along with context; the call times out
  // after 1000 ms.
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 1000), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    done(watcher->reply());
  });
}

}  // namespace

void leaveShellOverview(QObject* context, std::function<void()> then) {
  if (!QDBusConnection::sessionBus().isConnected()) return;
  callAsync(context, overviewCall(QStringLiteral("Get")),
            [context, then = std::move(then)](const QDBusMessage& reply) {
              if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
              if (!qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool()) return;
              QDBusMessage set = overviewCall(QStringLiteral("Set"));
              set << QVariant::fromValue(QDBusVariant(false));
              callAsync(context, set, [then](const QDBusMessage& answer) {
                if (answer.type() == QDBusMessage::ReplyMessage) then();
              });
            });
}

}  // namespace marovia
