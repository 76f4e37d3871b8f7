#include "video/mac/Render/zyc_lcoal_render_callback_adapter.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace {

class RecordingClient : public video::VideoRenderer::Client {
 public:
  void OnTouchPoint(int32_t x, int32_t y, int32_t w, int32_t h) override {
    calls.push_back("touch " + std::to_string(x) + "," + std::to_string(y) +
                    " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnPinchScale(float scale) override { pinches.push_back(scale); }
  void OnSizeChange(int32_t w, int32_t h) override {
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  std::vector<std::string> calls;
  std::vector<float> pinches;
};

TEST(ZyCLcoalRenderCallbackAdapterTest, SizesAndPointsAreTruncated) {
  auto client = std::make_shared<RecordingClient>();
  ZyCLcoalRenderCallbackAdapter adapter(client);
  adapter.videoRendererOnTouchPoint(nullptr, {10.9, 5.2});
  adapter.videoRendererOnSizeChange(nullptr, {320.7, 479.99});
  adapter.videoRendererOnTouchPoint(nullptr, {99.99, 0.5});
  adapter.videoRendererOnPinchScale(nullptr, 1.25);
  EXPECT_EQ(client->calls,
            (std::vector<std::string>{"touch 10,5 0x0", "size 320x479",
                                      "touch 99,0 320x479"}));
  EXPECT_EQ(client->pinches, (std::vector<float>{1.25f}));
}

TEST(ZyCLcoalRenderCallbackAdapterTest, GoneClientIsSkipped) {
  auto client = std::make_shared<RecordingClient>();
  ZyCLcoalRenderCallbackAdapter adapter(client);
  client.reset();
  adapter.videoRendererOnSizeChange(nullptr, {100, 50});
  adapter.videoRendererOnTouchPoint(nullptr, {1, 2});
  adapter.videoRendererOnPinchScale(nullptr, 2);
  // The size is still kept for a later client-less touch.
  EXPECT_EQ(adapter.renderSize().width, 100);
}

}  // namespace
}  // namespace mavel
