#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "base/strings/string_number_conversions.h"
#include "sdk/common/dashboard/ios/dashboard_manager_impl_ios.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_string.h"
#include "shims/uikit/ui_view.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

using mavel::dashboard::DashboardManagerImpliOS;
using mavel::dashboard::ZyCDashboardiOS;

int g_log_lines = 0;

void CountLine(const std::string& line, int severity) {
  if (line.find("[ZyCDashboardiOS:") != std::string::npos)
    ++g_log_lines;
}

void Drain() {
  while (zy_shim::DispatchMainQueueDrain() != 0) {
  }
}

// Runs `block` as the main thread would, then drains.
void OnMain(std::function<void()> block) {
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(), std::move(block));
  Drain();
}

std::string N(double value) {
  return zy_shim::UIFormatNumber(value);
}

// The last `count` characters of valid UTF-8 text.
std::string Tail(const std::string& text, size_t count) {
  size_t pos = text.size();
  size_t seen = 0;
  while (pos > 0 && seen < count) {
    --pos;
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
      ++seen;
  }
  std::string out;
  for (char c : text.substr(pos))
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void Print(const ZyCDashboardiOS& c) {
  if (const auto& ball = c.floatingBall()) {
    const auto& window = ball->containerWindow();
    printf("ball visible=%d center=%s,%s alpha=%s\n", !window->isHidden(),
           N(window->center().x).c_str(), N(window->center().y).c_str(),
           N(ball->alpha()).c_str());
  } else {
    printf("ball none\n");
  }
  const auto& panel = c.dashboardLayoutView();
  if (!panel) {
    printf("panel none\n");
    printf("status=\nlog_units=0\nlog_tail=\n");
    return;
  }
  printf("panel visible=%d header=%s collapsed=%d\n",
         !panel->containerWindow()->isHidden(),
         panel->headerLabel()->text().c_str(), panel->collapseTableView());
  const auto& rows = panel->dashboardIDTableView()->visibleRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& label = rows[i].cell->textLabel();
    const zy_shim::UIColor color = label->textColor();
    printf("row %zu id=%s color=%s,%s,%s height=%s\n", i, label->text().c_str(),
           N(color.red * 255).c_str(), N(color.green * 255).c_str(),
           N(color.blue * 255).c_str(), N(rows[i].height).c_str());
  }
  std::string status;
  for (char ch : panel->statusView()->text())
    status += ch == '\n' ? std::string("\\n") : std::string(1, ch);
  const std::string& log = panel->logView()->text();
  printf("status=%s\nlog_units=%zu\nlog_tail=%s\n", status.c_str(),
         zy_shim::NSStringLength(log), Tail(log, 60).c_str());
}

bool ParseNumber(const std::string& text, double* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  *out = strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && isfinite(*out);
}

bool SplitIdText(const std::string& rest, std::string* id, std::string* text) {
  const size_t colon = rest.find(':');
  if (colon == std::string::npos)
    return false;
  *id = rest.substr(0, colon);
  *text = rest.substr(colon + 1);
  return true;
}

}  // namespace

// kora-probe dashboard [--screen WxH] STEP...: the debug dashboard on the
// headless view layer, the main queue drained after each step; prints what
// the overlay shows.
int RunDashboard(const std::vector<std::string>& args) {
  size_t first = 0;
  if (!args.empty() && args[0] == "--screen") {
    if (args.size() < 2)
      return UsageError("dashboard");
    const size_t x = args[1].find('x');
    int w = 0, h = 0;
    if (x == std::string::npos ||
        !mav_base::StringToInt(args[1].substr(0, x), &w) ||
        !mav_base::StringToInt(args[1].substr(x + 1), &h) || w <= 0 || h <= 0 ||
        w > 100000 || h > 100000) {
      return UsageError("dashboard");
    }
    zy_shim::UIScreenSetMainScreenBounds(zy_shim::CGRectMake(0, 0, w, h));
    first = 2;
  }

  mav_logging::LogOperatorManagerInterface::InstallForTesting(nullptr);
  static const mav_logging::LogCallback* const callback =
      new mav_logging::LogCallback(mav_base::BindRepeating(&CountLine));
  mav_logging::LoggingSettings settings;
  settings.logging_dest = mav_logging::LOG_TO_SYSTEM_DEBUG_LOG;
  settings.log_callback = callback;
  mav_logging::SetConsoleLogEnabled(false);
  mav_logging::BaseInitLoggingImpl_built_with_NDEBUG(settings);

  DashboardManagerImpliOS manager;
  ZyCDashboardiOS* const c = manager.controller().get();
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& step = args[i];
    std::string id, text;
    const size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string rest =
        colon == std::string::npos ? std::string() : step.substr(colon + 1);
    if (step == "show:0" || step == "show:1") {
      manager.ShowDashboard(step == "show:1");
    } else if (verb == "add" && colon != std::string::npos) {
      manager.AddDashboard(rest);
    } else if (verb == "remove" && colon != std::string::npos) {
      manager.RemoveDashboard(rest);
    } else if (step == "removeall") {
      manager.RemoveAllDashboard();
    } else if (verb == "status" && SplitIdText(rest, &id, &text)) {
      manager.SetStatus(id, text);
    } else if (verb == "append" && SplitIdText(rest, &id, &text)) {
      manager.AppendLog(id, text);
    } else if (verb == "append-file" && SplitIdText(rest, &id, &text)) {
      std::string data;
      if (!mav_base::ReadFileToString(mav_base::FilePath(text), &data)) {
        fprintf(stderr, "kora-probe dashboard: cannot read %s\n", text.c_str());
        return 2;
      }
      manager.AppendLog(id, data);
    } else if (step == "tap") {
      OnMain([c] {
        if (c->floatingBall()) {
          c->floatingBall()->sendActionsForControlEvents(
              zy_shim::UIControlEventTouchUpInside);
        }
      });
    } else if (step == "header-tap") {
      OnMain([c] {
        if (c->dashboardLayoutView()) {
          c->dashboardLayoutView()
              ->headerLabel()
              ->gestureRecognizers()[0]
              ->InjectState(zy_shim::UIGestureRecognizerStateEnded,
                            zy_shim::CGPoint());
        }
      });
    } else if (verb == "select") {
      int row = 0;
      if (!mav_base::StringToInt(rest, &row))
        return UsageError("dashboard");
      OnMain([c, row] {
        if (c->dashboardLayoutView())
          c->dashboardLayoutView()->dashboardIDTableView()->InjectSelectRow(
              row);
      });
    } else if (verb == "drag") {
      const size_t comma = rest.find(',');
      double x = 0, y = 0;
      if (comma == std::string::npos ||
          !ParseNumber(rest.substr(0, comma), &x) ||
          !ParseNumber(rest.substr(comma + 1), &y)) {
        return UsageError("dashboard");
      }
      OnMain([c, x, y] {
        if (!c->floatingBall())
          return;
        const auto& pan = c->floatingBall()->gestureRecognizers()[0];
        const zy_shim::CGPoint p = zy_shim::CGPointMake(x, y);
        pan->InjectState(zy_shim::UIGestureRecognizerStateBegan, p);
        pan->InjectState(zy_shim::UIGestureRecognizerStateChanged, p);
        pan->InjectState(zy_shim::UIGestureRecognizerStateEnded, p);
      });
    } else {
      fprintf(stderr, "kora-probe dashboard: bad step %s\n", step.c_str());
      return UsageError("dashboard");
    }
    Drain();
  }
  OnMain([c] { Print(*c); });
  printf("log_lines=%d\n", g_log_lines);
  fflush(stdout);
  return 0;
}

}  // namespace kora_probe
