#include "gpu/d3d11/d3d11_device.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <d3d11.h>
#include <dxgi.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "gpu/d3d11/d3d11_device_testing.h"
#include "platform/com_ref.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Older Windows SDK headers lack this flag. A system that does not know it refuses to create the
// timer, and the wait then uses Sleep.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace morix {
namespace {

// A readback poll waits 250 microseconds: -2500 in the timer's relative units of 100 ns.
constexpr LONGLONG kPollDueTime = -2500;
constexpr DWORD kPollWaitLimitMs = 1000;
constexpr size_t kMaxBufferBytes = size_t{128} << 20;

// Throws instead of returning an empty reference, so callers may dereference the result unchecked.
ComRef<IDXGIFactory1> MakeFactory() {
  ComRef<IDXGIFactory1> factory;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(factory.Put())))) {
    throw std::runtime_error("DXGI initialization failed");
  }
  return factory;
}

// Calls `visit(adapter, description)` for each adapter in enumeration order. The enumeration ends at
// DXGI_ERROR_NOT_FOUND, and at any other failure too. A description that cannot be read stays zero, which
// counts as a hardware adapter without dedicated memory.
template <class Visit>
void ForEachAdapter(IDXGIFactory1& factory, Visit&& visit) {
  for (UINT index = 0;; ++index) {
    ComRef<IDXGIAdapter1> adapter;
    if (FAILED(factory.EnumAdapters1(index, adapter.Put()))) {
      return;
    }
    DXGI_ADAPTER_DESC1 desc{};
    if (FAILED(adapter->GetDesc1(&desc))) {
      // Zeroed again because a failed call gives no promise about what it left in the structure.
      desc = DXGI_ADAPTER_DESC1{};
    }
    visit(std::move(adapter), AdapterDesc{(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0,
                                          static_cast<uint64_t>(desc.DedicatedVideoMemory)});
  }
}

// Shared by the slot textures and the readback texture, because CopyResource needs equal sizes and
// compatible formats on both sides. With one mip level and one array slice, subresource 0 is the
// whole texture.
D3D11_TEXTURE2D_DESC TextureDesc(uint32_t width, uint32_t height) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // Both bindings are needed: a slot written by one dispatch is read by a later one.
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
  desc.CPUAccessFlags = 0;
  desc.MiscFlags = 0;
  return desc;
}

class D3D11Device final : public GpuDevice {
 public:
  // `withProgram` false skips the program step (tests of the other steps on machines without a compiler).
  D3D11Device(std::span<const std::byte> shaderBytecode, bool withProgram);
  ~D3D11Device() override;

  void ReleaseFrameResources() override;
  bool CreateTexture(int slot, uint32_t width, uint32_t height) override;
  bool CreateSourceView(int slot) override;
  bool CreateOutputView(int slot) override;
  bool CreateReadbackTexture(uint32_t width, uint32_t height) override;
  void BeginFrame() override;
  void UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) override;
  void BindProgram() override;
  void UploadConstants(const MorixConstants& constants) override;
  bool CreateLevelConstantBuffer() override;
  void UploadLevelConstants(const LevelConstants& constants) override;
  bool UploadTiles(std::span<const TileRecord> tiles) override;
  void Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots, uint32_t groupsX,
                uint32_t groupsY) override;
  void CopyTexture(int fromSlot, int toSlot) override;
  void StartReadback(int slot) override;
  void SubmitFrame() override;
  ReadbackState MapReadback(ReadbackRows& rows) override;
  void WaitBeforeNextPoll() override;
  void UnmapReadback() override;

 private:
  // A negative slot becomes a huge index here, which the arrays' at() rejects with
  // std::out_of_range.
  static size_t Slot(int slot) { return static_cast<size_t>(slot); }

  // In the order of acquisition; the destructor releases them in reverse.
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> immediateContext;
  ComRef<ID3D11ComputeShader> computeShader;
  ComRef<ID3D11SamplerState> sampler;
  ComRef<ID3D11Buffer> constantBuffer;
  // Made by the first render with depth of field; a uniform render never binds it.
  ComRef<ID3D11Buffer> levelConstantBuffer;
  // The tile list (register t6), made by the first render with depth of field and made anew when a frame's
  // list outgrows it; a uniform render never reads it.
  ComRef<ID3D11Buffer> tileBuffer;
  ComRef<ID3D11ShaderResourceView> tileView;
  size_t tileCapacity = 0;
  // Slots 0 to 4 serve every render; the rest only renders with depth of field.
  std::array<ComRef<ID3D11Texture2D>, kLayeredSlotCount> textures;
  ComRef<ID3D11Texture2D> stagingTexture;
  std::array<ComRef<ID3D11ShaderResourceView>, kLayeredSlotCount> sourceViews;
  std::array<ComRef<ID3D11UnorderedAccessView>, kLayeredSlotCount> outputViews;
  HANDLE waitTimer = nullptr;
};

// When a step throws, the destructor body does not run; only the members built so far clean up
// after themselves. The timer is a raw handle, so it is created last, where no later throw can
// leak it.
D3D11Device::D3D11Device(std::span<const std::byte> shaderBytecode, bool withProgram) {
  ComRef<IDXGIFactory1> factory = MakeFactory();

  ComRef<IDXGIAdapter1> chosen;
  AdapterDesc chosenDesc;
  ForEachAdapter(*factory.Get(), [&](ComRef<IDXGIAdapter1> adapter, const AdapterDesc& desc) {
    // The null pointer tells the comparison that nothing is chosen yet; chosenDesc has meaning
    // only once an adapter is held.
    if (PrefersAdapter(desc, chosen ? &chosenDesc : nullptr)) {
      chosen = std::move(adapter);  // the previous choice is released here, the others as the loop moves on
      chosenDesc = desc;
    }
  });
  if (!chosen) {
    throw std::runtime_error("No hardware GPU available");
  }

  // With a single level requested, creation fails on a lesser GPU instead of yielding a lower
  // level. The driver type must be UNKNOWN because an explicit adapter is passed.
  const D3D_FEATURE_LEVEL requested = D3D_FEATURE_LEVEL_11_0;
  D3D_FEATURE_LEVEL obtained{};
  if (FAILED(D3D11CreateDevice(chosen.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &requested, 1,
                               D3D11_SDK_VERSION, device.Put(), &obtained, immediateContext.Put()))) {
    throw std::runtime_error("Direct3D 11 GPU initialization failed");
  }

  // Without embedded bytecode there is nothing to create; asking the API with an empty blob is pointless.
  if (withProgram && (shaderBytecode.empty() ||
                      FAILED(device->CreateComputeShader(shaderBytecode.data(), shaderBytecode.size(),
                                                         nullptr, computeShader.Put())))) {
    throw std::runtime_error("GPU shader initialization failed");
  }

  D3D11_SAMPLER_DESC samplerDesc{};
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  // Clamping repeats the edge pixels for samples beyond the image; wrapping would bleed in colour
  // from the opposite side.
  samplerDesc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.MipLODBias = 0.0f;
  samplerDesc.MaxAnisotropy = 0;
  samplerDesc.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(0);  // unused by a non-comparison filter
  samplerDesc.MinLOD = 0.0f;
  samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
  if (FAILED(device->CreateSamplerState(&samplerDesc, sampler.Put()))) {
    throw std::runtime_error("GPU sampler initialization failed");
  }

  D3D11_BUFFER_DESC bufferDesc{};
  // Direct3D wants constant buffer sizes in multiples of 16 bytes: 16080 is 1005 x 16. A field
  // added to the record must keep to that, or creation fails. Default usage is what lets
  // UpdateSubresource rewrite the buffer.
  bufferDesc.ByteWidth = sizeof(MorixConstants);
  bufferDesc.Usage = D3D11_USAGE_DEFAULT;
  bufferDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  if (FAILED(device->CreateBuffer(&bufferDesc, nullptr, constantBuffer.Put()))) {
    throw std::runtime_error("GPU constant buffer allocation failed");
  }

  // Optional: without it the readback wait sleeps in whole milliseconds.
  waitTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                     SYNCHRONIZE | TIMER_MODIFY_STATE);
  // The adapter and the factory go here; the device keeps what it needs of them.
}

D3D11Device::~D3D11Device() {
  if (waitTimer != nullptr) {
    CloseHandle(waitTimer);
  }
  for (size_t i = kLayeredSlotCount; i-- > 0;) {
    outputViews[i].Reset();
  }
  for (size_t i = kLayeredSlotCount; i-- > 0;) {
    sourceViews[i].Reset();
  }
  stagingTexture.Reset();
  for (size_t i = kLayeredSlotCount; i-- > 0;) {
    textures[i].Reset();
  }
  tileView.Reset();
  tileBuffer.Reset();
  levelConstantBuffer.Reset();
  constantBuffer.Reset();
  sampler.Reset();
  computeShader.Reset();
  immediateContext.Reset();
  device.Reset();
}

void D3D11Device::ReleaseFrameResources() {
  for (size_t i = 0; i < kLayeredSlotCount; ++i) {
    sourceViews[i].Reset();
    outputViews[i].Reset();
    textures[i].Reset();
  }
  stagingTexture.Reset();
}

bool D3D11Device::CreateTexture(int slot, uint32_t width, uint32_t height) {
  const D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height);
  // No initial data is given, so the contents are undefined until an upload, a dispatch or a copy
  // writes them.
  return SUCCEEDED(device->CreateTexture2D(&desc, nullptr, textures.at(Slot(slot)).Put()));
}

bool D3D11Device::CreateSourceView(int slot) {
  // The slot's texture must exist already: the null description takes format and extent from it.
  return SUCCEEDED(device->CreateShaderResourceView(textures.at(Slot(slot)).Get(), nullptr,
                                                    sourceViews.at(Slot(slot)).Put()));
}

bool D3D11Device::CreateOutputView(int slot) {
  return SUCCEEDED(device->CreateUnorderedAccessView(textures.at(Slot(slot)).Get(), nullptr,
                                                     outputViews.at(Slot(slot)).Put()));
}

bool D3D11Device::CreateReadbackTexture(uint32_t width, uint32_t height) {
  D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height);
  desc.Usage = D3D11_USAGE_STAGING;
  // A staging texture cannot be bound to the pipeline, so creation would fail with the bind flags
  // left in.
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  return SUCCEEDED(device->CreateTexture2D(&desc, nullptr, stagingTexture.Put()));
}

void D3D11Device::BeginFrame() {
  // The immediate context takes commands as they come; a frame needs no opening.
}

void D3D11Device::UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) {
  // The null box means the whole texture, so the row count comes from the texture's height and
  // `pixels` must hold that many rows. The data is copied during the call; the caller may change
  // it afterwards.
  immediateContext->UpdateSubresource(textures.at(Slot(slot)).Get(), 0, nullptr, pixels.data(), rowPitch, 0);
}

void D3D11Device::BindProgram() {
  // These bindings stay on the context until replaced, so one call serves all dispatches of a
  // frame.
  immediateContext->CSSetShader(computeShader.Get(), nullptr, 0);
  ID3D11SamplerState* samplers[] = {sampler.Get()};
  immediateContext->CSSetSamplers(0, 1, samplers);
  ID3D11Buffer* buffers[] = {constantBuffer.Get()};
  immediateContext->CSSetConstantBuffers(0, 1, buffers);
}

void D3D11Device::UploadConstants(const MorixConstants& constants) {
  // Updates and dispatches take effect in call order, so each dispatch sees the record uploaded
  // before it although all share one buffer. The pitches do not matter for a buffer.
  immediateContext->UpdateSubresource(constantBuffer.Get(), 0, nullptr, &constants, 0, 0);
}

bool D3D11Device::CreateLevelConstantBuffer() {
  if (levelConstantBuffer) {
    return true;
  }
  D3D11_BUFFER_DESC bufferDesc{};
  bufferDesc.ByteWidth = sizeof(LevelConstants);
  bufferDesc.Usage = D3D11_USAGE_DEFAULT;
  bufferDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  return SUCCEEDED(device->CreateBuffer(&bufferDesc, nullptr, levelConstantBuffer.Put()));
}

void D3D11Device::UploadLevelConstants(const LevelConstants& constants) {
  immediateContext->UpdateSubresource(levelConstantBuffer.Get(), 0, nullptr, &constants, 0, 0);
  ID3D11Buffer* buffers[] = {levelConstantBuffer.Get()};
  immediateContext->CSSetConstantBuffers(1, 1, buffers);
}

bool D3D11Device::UploadTiles(std::span<const TileRecord> tiles) {
  if (tiles.size() > tileCapacity) {
    const size_t capacity = std::max(tiles.size(), 2 * tileCapacity);
    tileView.Reset();
    tileBuffer.Reset();
    tileCapacity = 0;
    // Direct3D 11 makes no buffer beyond 128 MB; the check also keeps the size inside its 32 bits.
    if (capacity > kMaxBufferBytes / sizeof(TileRecord)) {
      return false;
    }
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(capacity * sizeof(TileRecord));
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = sizeof(TileRecord);
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    view.Buffer.FirstElement = 0;
    view.Buffer.NumElements = static_cast<UINT>(capacity);
    if (FAILED(device->CreateBuffer(&desc, nullptr, tileBuffer.Put())) ||
        FAILED(device->CreateShaderResourceView(tileBuffer.Get(), &view, tileView.Put()))) {
      tileView.Reset();
      tileBuffer.Reset();
      return false;
    }
    tileCapacity = capacity;
  }
  // Only the frame's records: the rest of a larger buffer is never read.
  const D3D11_BOX box{0, 0, 0, static_cast<UINT>(tiles.size_bytes()), 1, 1};
  immediateContext->UpdateSubresource(tileBuffer.Get(), 0, &box, tiles.data(), 0, 0);
  // Above every texture register a dispatch binds, so no dispatch unbinds it.
  ID3D11ShaderResourceView* views[] = {tileView.Get()};
  immediateContext->CSSetShaderResources(static_cast<UINT>(kMaxSourceSlots), 1, views);
  return true;
}

void D3D11Device::Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots,
                           uint32_t groupsX, uint32_t groupsY) {
  // Three source registers unless a stage reads more (depth of field's composite and fill read six).
  const UINT sourceCount = sourceSlots.size() > kMaxBoundSlots ? kMaxSourceSlots : kMaxBoundSlots;
  std::array<ID3D11ShaderResourceView*, kMaxSourceSlots> sources{};
  std::array<ID3D11UnorderedAccessView*, kMaxBoundSlots> outputs{};
  for (size_t i = 0; i < sourceSlots.size() && i < kMaxSourceSlots; ++i) {
    sources[i] = sourceViews.at(Slot(sourceSlots[i])).Get();
  }
  for (size_t i = 0; i < outputSlots.size() && i < kMaxBoundSlots; ++i) {
    outputs[i] = outputViews.at(Slot(outputSlots[i])).Get();
  }
  immediateContext->CSSetShaderResources(0, sourceCount, sources.data());
  immediateContext->CSSetUnorderedAccessViews(0, kMaxBoundSlots, outputs.data(), nullptr);
  immediateContext->Dispatch(groupsX, groupsY, 1);
  // Unbound again, so that the next dispatch may read what this one wrote and the other way round.
  sources.fill(nullptr);
  outputs.fill(nullptr);
  immediateContext->CSSetShaderResources(0, sourceCount, sources.data());
  immediateContext->CSSetUnorderedAccessViews(0, kMaxBoundSlots, outputs.data(), nullptr);
}

void D3D11Device::CopyTexture(int fromSlot, int toSlot) {
  // CopyResource takes the destination first, the reverse of this method's parameters.
  immediateContext->CopyResource(textures.at(Slot(toSlot)).Get(), textures.at(Slot(fromSlot)).Get());
}

void D3D11Device::StartReadback(int slot) {
  immediateContext->CopyResource(stagingTexture.Get(), textures.at(Slot(slot)).Get());
}

void D3D11Device::SubmitFrame() {
  // The driver may hold commands back in a batch; flushing gets the GPU going before the polls
  // begin.
  immediateContext->Flush();
}

ReadbackState D3D11Device::MapReadback(ReadbackRows& rows) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT result =
      immediateContext->Map(stagingTexture.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped);
  // Tested before FAILED because this code is itself a failure code; in the other order an
  // unfinished copy would count as a failed readback. `rows` is written only on success.
  if (result == DXGI_ERROR_WAS_STILL_DRAWING) {
    return ReadbackState::StillDrawing;
  }
  if (FAILED(result)) {
    return ReadbackState::Failed;
  }
  rows.data = static_cast<const std::byte*>(mapped.pData);
  rows.rowPitch = mapped.RowPitch;
  return ReadbackState::Ready;
}

void D3D11Device::WaitBeforeNextPoll() {
  LARGE_INTEGER due;
  due.QuadPart = kPollDueTime;
  // The timer fires once per call, having no period, and resets itself when the wait ends, so the
  // next poll can arm it again.
  if (waitTimer != nullptr && SetWaitableTimer(waitTimer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(waitTimer, kPollWaitLimitMs);
  } else {
    Sleep(1);
  }
}

void D3D11Device::UnmapReadback() {
  // The staging texture must be unmapped before the next frame's copy can write to it.
  immediateContext->Unmap(stagingTexture.Get(), 0);
}

}  // namespace

std::unique_ptr<GpuDevice> MakeD3D11Device(std::span<const std::byte> shaderBytecode) {
  return std::make_unique<D3D11Device>(shaderBytecode, true);
}

std::unique_ptr<GpuDevice> MakeD3D11DeviceWithoutProgram() {
  // With the flag false the empty bytecode is not looked at; true would make the constructor
  // throw. The shader stays null, so BindProgram binds none.
  return std::make_unique<D3D11Device>(std::span<const std::byte>(), false);
}

std::vector<AdapterDesc> DescribeD3D11Adapters() {
  ComRef<IDXGIFactory1> factory = MakeFactory();
  std::vector<AdapterDesc> adapters;
  // Software adapters are listed too, since the choice is not applied here. Each adapter reference
  // is dropped after its visit.
  ForEachAdapter(*factory.Get(),
                 [&](ComRef<IDXGIAdapter1>, const AdapterDesc& desc) { adapters.push_back(desc); });
  return adapters;
}

}  // namespace morix
