#import "sdk/vexa/objc/zy_beauty_manager.h"

#include <utility>

#include "video/mac/Utils/objc_wrapper.h"

@implementation ZyBeautyManager

- (void)setBeautyInterface:(mavel::vexa::BeautyInterface*)beautyInterface {
  _beautyInterface = beautyInterface;
}

+ (int)convertStyle:(NSInteger)style {
  return style == 1 || style == 2 ? static_cast<int>(style) : 0;
}

- (void)setBeautyStyle:(NSInteger)beautyStyle {
  if (_beautyInterface) {
    _beautyInterface->SetBeautyStyle(static_cast<mavel::video::BeautyStyle>(
        [ZyBeautyManager convertStyle:beautyStyle]));
  }
}

- (void)setBeautyLevel:(float)level {
  if (_beautyInterface)
    _beautyInterface->SetBeautyLevel(level);
}

- (void)setWhitenessLevel:(float)level {
  if (_beautyInterface)
    _beautyInterface->SetWhitenessLevel(level);
}

- (void)enableSharpnessEnhancement:(BOOL)enable {
  if (_beautyInterface)
    _beautyInterface->EnableSharpnessEnhancement(enable);
}

- (void)setRuddyLevel:(float)level {
  if (_beautyInterface)
    _beautyInterface->SetRuddyLevel(level);
}

- (void)setFilter:(std::shared_ptr<zy_shim::UIImage>)image {
  if (_beautyInterface) {
    _beautyInterface->SetLUTColorFilter(
        std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIImage>>(
            std::move(image), false));
  }
}

- (void)setFilterStrength:(float)strength {
  if (_beautyInterface)
    _beautyInterface->SetLUTColorFilterStrength(strength);
}

- (int)setGreenScreenFile:(NSString*)file {
  return 0;
}

- (int)setEyeScaleLevel:(float)level {
  return 0;
}

- (int)setFaceSlimLevel:(float)level {
  return 0;
}

- (int)setFaceVLevel:(float)level {
  return 0;
}

- (int)setChinLevel:(float)level {
  return 0;
}

- (int)setFaceShortLevel:(float)level {
  return 0;
}

- (int)setFaceNarrowLevel:(float)level {
  return 0;
}

- (int)setNoseSlimLevel:(float)level {
  return 0;
}

- (int)setEyeLightenLevel:(float)level {
  return 0;
}

- (int)setToothWhitenLevel:(float)level {
  return 0;
}

- (int)setWrinkleRemoveLevel:(float)level {
  return 0;
}

- (int)setPounchRemoveLevel:(float)level {
  return 0;
}

- (int)setSmileLinesRemoveLevel:(float)level {
  return 0;
}

- (int)setForeheadLevel:(float)level {
  return 0;
}

- (int)setEyeDistanceLevel:(float)level {
  return 0;
}

- (int)setEyeAngleLevel:(float)level {
  return 0;
}

- (int)setMouthShapeLevel:(float)level {
  return 0;
}

- (int)setNoseWingLevel:(float)level {
  return 0;
}

- (int)setNosePositionLevel:(float)level {
  return 0;
}

- (int)setLipsThicknessLevel:(float)level {
  return 0;
}

- (int)setFaceBeautyLevel:(float)level {
  return 0;
}

- (void)setMotionTmpl:(NSString*)tmplName inDir:(NSString*)tmplDir {
}

- (void)selectMotionTemplate:(NSString*)name {
}

- (void)setMotionMute:(BOOL)motionMute {
}

- (void)setBeautyLowComplexity:(BOOL)enable {
}

@end
