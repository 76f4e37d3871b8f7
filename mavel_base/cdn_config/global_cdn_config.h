// GlobalCdnConfig: the process-wide holder of the address of the
// server-configuration file and of the key text that goes with it. The
// engine-base start-up sets both; the room's signal manager replaces the
// address when the server environment changes. Address updates run one
// after another on a best-effort sequence of the engine's own.
//
// GlobalCdnConfigImpl is the one instance behind the static face; it is
// built on first use and lives until the process ends. Every method may be
// called on any thread: the lock guards the runner and both strings.
#ifndef MAVEL_BASE_CDN_CONFIG_GLOBAL_CDN_CONFIG_H_
#define MAVEL_BASE_CDN_CONFIG_GLOBAL_CDN_CONFIG_H_

#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"

namespace mavel {

class GlobalCdnConfig {
 public:
  GlobalCdnConfig() = delete;

  // Makes a new update sequence (replacing an earlier one) and stores both
  // texts.
  static void Initialize(const std::string& address,
                         const std::string& key_text);
  // Stores the address on the update sequence; before Initialize, nothing
  // happens.
  static void SetKobUrl(const std::string& address);
};

class GlobalCdnConfigImpl {
 public:
  // Makes the update sequence's runner. The engine's worker pool provides a
  // best-effort sequence; null means that no update sequence is available.
  using TaskRunnerFactory = mav_base::RepeatingCallback<
      scoped_refptr<mav_base::SequencedTaskRunner>()>;

  static GlobalCdnConfigImpl* GetInstance();

  GlobalCdnConfigImpl(const GlobalCdnConfigImpl&) = delete;
  GlobalCdnConfigImpl& operator=(const GlobalCdnConfigImpl&) = delete;

  void Initialize(const std::string& address, const std::string& key_text);
  void SetKobUrl(const std::string& address);

  // Where Initialize gets its runner. Installed once by whoever owns the
  // worker pool (or by a test) before Initialize.
  void SetTaskRunnerFactory(TaskRunnerFactory factory);

  // Copies, taken under the lock.
  std::string GetAddressForTesting() const;
  std::string GetKeyTextForTesting() const;
  bool HasTaskRunnerForTesting() const;
  // Back to the state of a fresh process (no runner, empty texts).
  void ResetForTesting();

 private:
  GlobalCdnConfigImpl();
  ~GlobalCdnConfigImpl();

  void DoSetKobUrl(const std::string& address);

  mutable mav_base::Lock lock_;
  std::string address_;
  std::string key_text_;
  scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
  TaskRunnerFactory task_runner_factory_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CDN_CONFIG_GLOBAL_CDN_CONFIG_H_
