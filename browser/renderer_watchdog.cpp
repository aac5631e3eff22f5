#include "browser/renderer_watchdog.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/page_dialogs.h"
#include "browser/service_page.h"
#include "platform/clock.h"

namespace marovia {
namespace {

// Fills its view and follows its size.
class ErrorPage final : public QWidget {
 public:
  explicit ErrorPage(QWebEngineView& view) : QWidget(&view) {
    setObjectName(QStringLiteral("PageErrorPanel"));
    setAutoFillBackground(true);
    view.installEventFilter(this);
    setGeometry(view.rect());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
  }
};

// The CPU time (user and system, ms) that process pid has used so far; -1 when it
// cannot be read.
std::int64_t processCpuMs(qint64 pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (file == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return -1;
  // The name, in parentheses, may hold anything; the fields after it are numbers:
  // state, ppid, ... utime is the 12th after the name and stime the 13th.
  const char* rest = std::strrchr(line, ')');
  if (rest == nullptr) return -1;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    return -1;
  static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  return static_cast<std::int64_t>((utime + stime) * 1000 / static_cast<unsigned long long>(ticksPerSecond));
}

}  // namespace

RendererWatchdog::RendererWatchdog(QWebEngineView& view, ServicePage& page, const Clock& clock, Timing timing)
    : QObject(&view), m_view(view), m_page(page), m_timing(timing), m_clock(clock) {
  m_probeTimer.setInterval(m_timing.probeEvery);
  connect(&m_probeTimer, &QTimer::timeout, this, &RendererWatchdog::probe);
  m_probeTimer.start();
  // Any of these may leave a probe without its answer: the next one decides.
  connect(&page, &QWebEnginePage::loadStarted, this, &RendererWatchdog::forgetProbe);
  connect(&page, &QWebEnginePage::loadFinished, this, &RendererWatchdog::forgetProbe);
  connect(&page, &QWebEnginePage::renderProcessPidChanged, this, &RendererWatchdog::forgetProbe);
  connect(&page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { terminated(status); });
}

void RendererWatchdog::forgetProbe() { m_probeSent.invalidate(); }

void RendererWatchdog::probe() {
  const qint64 pid = m_page.renderProcessPid();
  // While a page's dialog is up anywhere, and for a while after it, no page need answer:
  // not a hang.
  if (pid <= 0 || sinceLastPageDialog() < m_timing.hangAfter || m_endedForHang) return forgetProbe();
  if (!m_probeSent.isValid()) {
    // A renderer that is working hard is asked every tick; a quiet one only every
    // quietProbeEvery, so that idle pages are not woken every tick.
    const std::int64_t cpu = processCpuMs(pid);
    const bool busy = cpu < 0 || m_lastCpuMs < 0 || cpu - m_lastCpuMs >= m_timing.probeEvery.count() / 4;
    m_lastCpuMs = cpu;
    if (!busy && m_lastProbe.isValid() && m_lastProbe.elapsed() < m_timing.quietProbeEvery.count()) return;
    m_lastProbe.start();
    m_probeSent.start();
    const quint64 number = ++m_probeNumber;
    const QPointer<RendererWatchdog> self(this);
    m_page.runJavaScript(QStringLiteral("0"), QWebEngineScript::MainWorld, [self, number](const QVariant&) {
      if (self && self->m_probeNumber == number) self->forgetProbe();
    });
    return;
  }
  if (m_probeSent.elapsed() < m_timing.hangAfter.count()) return;
  // No answer: a script that never ends holds the renderer. End it; what it served
  // comes back through terminated().
  qWarning("browser: the page %s has not answered for %lld ms; its renderer %lld is ended",
           qPrintable(m_page.url().toDisplayString()), static_cast<long long>(m_probeSent.elapsed()),
           static_cast<long long>(pid));
  m_endedForHang = true;
  m_failedAddress = m_page.url();
  forgetProbe();
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void RendererWatchdog::terminated(QWebEnginePage::RenderProcessTerminationStatus status) {
  forgetProbe();
  // A renderer ends normally only when the engine ends it itself, as the program ends.
  if (status == QWebEnginePage::NormalTerminationStatus || QCoreApplication::closingDown()) return;
  const QUrl address = m_endedForHang ? m_failedAddress : m_page.url();
  if (m_endedForHang) {
    m_endedForHang = false;
    return showError(Failure::Hang, address);
  }
  const std::chrono::milliseconds now = m_clock.now();
  m_crashes.push_back(now);
  while (!m_crashes.empty() && now - m_crashes.front() >= m_timing.crashesWithin) m_crashes.pop_front();
  if (m_recovered && now - *m_recovered < m_timing.crashedAgainWithin) {
    return showError(Failure::RepeatedCrash, address);
  }
  if (static_cast<int>(m_crashes.size()) >= m_timing.crashesShown)
    return showError(Failure::RepeatedCrash, address);
  if (!address.isValid() || address.isEmpty()) return showError(Failure::RepeatedCrash, address);
  m_recovered = now;
  // Not from within the engine's report of the death.
  QTimer::singleShot(0, this, [this, address] { m_page.load(address); });
}

void RendererWatchdog::showError(Failure failure, const QUrl& address) {
  m_failedAddress = address;
  if (m_errorPage == nullptr) {
    m_errorPage = new ErrorPage(m_view);
    auto* layout = new QVBoxLayout(m_errorPage);
    layout->addStretch(1);
    auto* title = new QLabel(QStringLiteral("网页无法显示"), m_errorPage);
    title->setObjectName(QStringLiteral("PageErrorTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    m_errorText = new QLabel(m_errorPage);
    m_errorText->setObjectName(QStringLiteral("PageErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    auto* button = new QPushButton(QStringLiteral("重试"), m_errorPage);
    button->setObjectName(QStringLiteral("RetryButton"));
    connect(button, &QPushButton::clicked, this, &RendererWatchdog::retry);
    layout->addWidget(title);
    layout->addWidget(m_errorText);
    layout->addWidget(button, 0, Qt::AlignCenter);
    layout->addStretch(2);
  }
  m_errorText->setText(failure == Failure::Hang ? QStringLiteral("这个网页长时间没有响应，已被停止。")
                                                : QStringLiteral("这个网页接连出错，已停止载入。"));
  m_errorPage->show();
  m_errorPage->raise();
}

QUrl RendererWatchdog::failedAddress() const {
  return m_errorPage != nullptr && m_errorPage->isVisible() ? m_failedAddress : QUrl();
}

void RendererWatchdog::clientLoads() {
  if (m_errorPage != nullptr) m_errorPage->hide();
  m_recovered.reset();
  m_crashes.clear();
}

void RendererWatchdog::retry() {
  const QUrl address = failedAddress();
  clientLoads();
  if (address.isValid() && !address.isEmpty()) m_page.load(address);
}

}  // namespace marovia
