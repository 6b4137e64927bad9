// Initialisers of the protocol extensions, called once per generation by
// the display layer's extension list.
#pragma once

void ShapeExtensionInit();
void ShmExtensionInit();
void BigReqExtensionInit();
void MITMiscExtensionInit();
void ScreenSaverExtensionInit();
void SyncExtensionInit();
void XCMiscExtensionInit();
void XTestExtensionInit();
void XagExtensionInit();
void SecurityExtensionInit();
void CorvaneVidModeExtensionInit();
void CorvaneMiscExtensionInit();
void CorvaneDGAExtensionInit();
void DPMSExtensionInit();
