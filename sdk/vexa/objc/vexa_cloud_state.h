// The C++ state of a VexaCloud, shared by its implementation files only.
// The runtime runs no C++ constructors of instance variables, so it lives
// in a heap struct made by the initialisers.
#ifndef SDK_VEXA_OBJC_VEXA_CLOUD_STATE_H_
#define SDK_VEXA_OBJC_VEXA_CLOUD_STATE_H_

#include <atomic>
#include <memory>

#import "sdk/vexa/objc/vexa_cloud.h"
#import "sdk/vexa/objc/vexa_pipeline_client.h"
#include "sdk/vexa/vexa_pipeline.h"

// How a sub cloud finds its main cloud without keeping it: the main cloud
// clears the link as it goes.
struct VexaCloudLink {
  explicit VexaCloudLink(VexaCloud* c) : cloud_(c) {}
  VexaCloud* cloud() const { return static_cast<VexaCloud*>(cloud_.load()); }
  void Clear() { cloud_.store(nullptr); }

 private:
  std::atomic<void*> cloud_;
};

struct VexaCloudState {
  std::shared_ptr<mavel::vexa::Pipeline> pipeline;
  std::shared_ptr<mavel::vexa::VexaPipelineClient> client;
  std::shared_ptr<VexaCloudLink> self_link;
  std::weak_ptr<VexaCloudLink> main_link;
  // An id<VexaCloudDelegate>, not retained.
  std::atomic<void*> delegate{nullptr};
};

// Defined beside each category of VexaCloud and called once as the class
// loads, so that a static link keeps the categories' objects.
void VexaCloudLinkMediaOperations();
void VexaCloudLinkDeprecated();

#endif  // SDK_VEXA_OBJC_VEXA_CLOUD_STATE_H_
