// ZyBeautyManager: the Objective-C face of the local video's beauty
// filters. It converts arguments and forwards them to the room pipeline's
// beauty interface; the face-shaping, green-screen and motion-template
// setters have no effect here.
//
// Made once by the room API object, which also holds the pipeline that
// keeps the interface valid. Any thread (the interface posts its work).
#ifndef SDK_VEXA_OBJC_ZY_BEAUTY_MANAGER_H_
#define SDK_VEXA_OBJC_ZY_BEAUTY_MANAGER_H_

#import <Foundation/Foundation.h>

#include <memory>

#include "sdk/vexa/beauty_interface.h"
#include "shims/uikit/ui_image.h"

@interface ZyBeautyManager : NSObject {
 @private
  mavel::vexa::BeautyInterface* _beautyInterface;  // Not owned; may be null.
}
// Null makes every forwarding method a no-op.
- (void)setBeautyInterface:(mavel::vexa::BeautyInterface*)beautyInterface;
// 1 and 2 stay; every other style is 0.
+ (int)convertStyle:(NSInteger)style;
- (void)setBeautyStyle:(NSInteger)beautyStyle;
- (void)setBeautyLevel:(float)level;
- (void)setWhitenessLevel:(float)level;
- (void)enableSharpnessEnhancement:(BOOL)enable;
- (void)setRuddyLevel:(float)level;
// A nil image still reaches the interface, in a handle of no image.
- (void)setFilter:(std::shared_ptr<zy_shim::UIImage>)image;
- (void)setFilterStrength:(float)strength;

// Without effect; each returns 0 where it returns a number.
- (int)setGreenScreenFile:(NSString*)file;
- (int)setEyeScaleLevel:(float)level;
- (int)setFaceSlimLevel:(float)level;
- (int)setFaceVLevel:(float)level;
- (int)setChinLevel:(float)level;
- (int)setFaceShortLevel:(float)level;
- (int)setFaceNarrowLevel:(float)level;
- (int)setNoseSlimLevel:(float)level;
- (int)setEyeLightenLevel:(float)level;
- (int)setToothWhitenLevel:(float)level;
- (int)setWrinkleRemoveLevel:(float)level;
- (int)setPounchRemoveLevel:(float)level;
- (int)setSmileLinesRemoveLevel:(float)level;
- (int)setForeheadLevel:(float)level;
- (int)setEyeDistanceLevel:(float)level;
- (int)setEyeAngleLevel:(float)level;
- (int)setMouthShapeLevel:(float)level;
- (int)setNoseWingLevel:(float)level;
- (int)setNosePositionLevel:(float)level;
- (int)setLipsThicknessLevel:(float)level;
- (int)setFaceBeautyLevel:(float)level;
- (void)setMotionTmpl:(NSString*)tmplName inDir:(NSString*)tmplDir;
- (void)selectMotionTemplate:(NSString*)name;
- (void)setMotionMute:(BOOL)motionMute;
- (void)setBeautyLowComplexity:(BOOL)enable;
@end

#endif  // SDK_VEXA_OBJC_ZY_BEAUTY_MANAGER_H_
