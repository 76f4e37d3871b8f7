#include "mavel_base/cdn_config/global_cdn_config.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"

namespace mavel {

// static
void GlobalCdnConfig::Initialize(const std::string& address,
                                 const std::string& key_text) {
  GlobalCdnConfigImpl::GetInstance()->Initialize(address, key_text);
}

// static
void GlobalCdnConfig::SetKobUrl(const std::string& address) {
  GlobalCdnConfigImpl::GetInstance()->SetKobUrl(address);
}

// static
GlobalCdnConfigImpl* GlobalCdnConfigImpl::GetInstance() {
  // Never destroyed: posted updates hold it without a reference.
  static GlobalCdnConfigImpl* instance = new GlobalCdnConfigImpl;
  return instance;
}

GlobalCdnConfigImpl::GlobalCdnConfigImpl() = default;
GlobalCdnConfigImpl::~GlobalCdnConfigImpl() = default;

void GlobalCdnConfigImpl::Initialize(const std::string& address,
                                     const std::string& key_text) {
  scoped_refptr<mav_base::SequencedTaskRunner> old_runner;
  {
    mav_base::AutoLock lock(lock_);
    old_runner = std::move(task_runner_);
    task_runner_ = task_runner_factory_ ? task_runner_factory_.Run() : nullptr;
    // Under the lock as well: an update already posted to the old runner
    // may be storing an address right now.
    address_ = address;
    key_text_ = key_text;
  }
  // The old runner goes outside the lock: dropping it may destroy queued
  // updates.
}

void GlobalCdnConfigImpl::SetKobUrl(const std::string& address) {
  mav_base::AutoLock lock(lock_);
  if (!task_runner_)
    return;
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&GlobalCdnConfigImpl::DoSetKobUrl,
                                    mav_base::Unretained(this), address));
}

void GlobalCdnConfigImpl::DoSetKobUrl(const std::string& address) {
  mav_base::AutoLock lock(lock_);
  address_ = address;
}

void GlobalCdnConfigImpl::SetTaskRunnerFactory(TaskRunnerFactory factory) {
  mav_base::AutoLock lock(lock_);
  task_runner_factory_ = std::move(factory);
}

std::string GlobalCdnConfigImpl::GetAddressForTesting() const {
  mav_base::AutoLock lock(lock_);
  return address_;
}

std::string GlobalCdnConfigImpl::GetKeyTextForTesting() const {
  mav_base::AutoLock lock(lock_);
  return key_text_;
}

bool GlobalCdnConfigImpl::HasTaskRunnerForTesting() const {
  mav_base::AutoLock lock(lock_);
  return task_runner_ != nullptr;
}

void GlobalCdnConfigImpl::ResetForTesting() {
  scoped_refptr<mav_base::SequencedTaskRunner> runner;
  TaskRunnerFactory factory;
  {
    mav_base::AutoLock lock(lock_);
    runner = std::move(task_runner_);
    factory = std::move(task_runner_factory_);
    address_.clear();
    key_text_.clear();
  }
  // Released outside the lock: a runner's last reference may run code that
  // posts back here.
}

}  // namespace mavel
