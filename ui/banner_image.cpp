#include "ui/banner_image.h"

#include <wincodec.h>

#include <atomic>
#include <stdexcept>

#include "platform/com_ref.h"
#include "ui/banner_image_testing.h"
#include "ui/own_module.h"
#include "ui/win_handles.h"

namespace morix {

namespace {

std::atomic<int> decodeAttempts{0};

[[noreturn]] void RaiseUndecodable() {
  throw std::runtime_error("Banner PNG could not be decoded");
}

void Check(HRESULT result) {
  if (FAILED(result)) RaiseUndecodable();
}

}  // namespace

void DecodeBannerFromModule(HMODULE module, std::vector<uint8_t>& pixels) {
  // Declared first so that COM is uninitialised only after every interface below has been released.
  const ComApartment apartment;
  if (!apartment.Usable()) RaiseUndecodable();

  HRSRC resource =
      module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(kBannerResourceId), RT_RCDATA) : nullptr;
  if (resource == nullptr) throw std::runtime_error("Banner PNG resource is missing");
  HGLOBAL loaded = LoadResource(module, resource);
  const void* png = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD pngSize = SizeofResource(module, resource);
  if (png == nullptr || pngSize == 0) RaiseUndecodable();

  // Released in reverse order of creation: converter, frame, decoder, stream, factory.
  ComRef<IWICImagingFactory> factory;
  Check(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         factory.PutVoid()));
  ComRef<IWICStream> stream;
  Check(factory->CreateStream(stream.Put()));
  // The stream only reads; the bytes stay in the mapped module.
  Check(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(png)), pngSize));
  ComRef<IWICBitmapDecoder> decoder;
  Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.Put()));
  ComRef<IWICBitmapFrameDecode> frame;
  Check(decoder->GetFrame(0, frame.Put()));
  UINT width = 0;
  UINT height = 0;
  Check(frame->GetSize(&width, &height));
  if (width != static_cast<UINT>(kBannerWidth) || height != static_cast<UINT>(kBannerHeight)) {
    throw std::runtime_error("Unexpected banner dimensions");
  }
  ComRef<IWICFormatConverter> converter;
  Check(factory->CreateFormatConverter(converter.Put()));
  Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                              0.0, WICBitmapPaletteTypeCustom));

  // Filled aside and handed over whole, so that a failure leaves the caller's array as it was.
  std::vector<uint8_t> decoded(static_cast<size_t>(kBannerRowBytes) * kBannerHeight, 0);
  Check(converter->CopyPixels(nullptr, static_cast<UINT>(kBannerRowBytes), static_cast<UINT>(decoded.size()),
                              decoded.data()));
  pixels.swap(decoded);
}

void DecodeBannerPng(std::vector<uint8_t>& pixels) {
  DecodeBannerFromModule(OwnModule(), pixels);
}

const std::vector<uint8_t>& GetBannerPixels() {
  // A static whose initialiser throws stays uninitialised, so the next call decodes again.
  static const std::vector<uint8_t> pixels = [] {
    decodeAttempts.fetch_add(1, std::memory_order_relaxed);
    std::vector<uint8_t> decoded;
    DecodeBannerPng(decoded);
    return decoded;
  }();
  return pixels;
}

int BannerDecodeAttempts() {
  return decodeAttempts.load(std::memory_order_relaxed);
}

}  // namespace morix
