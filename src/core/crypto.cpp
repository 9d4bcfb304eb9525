/*
 * Provides SHA-256, Ed25519 verification and Base64. Both cryptographic paths go through load_api,
 * which opens libcrypto through dynlib once per process, binds every needed function into a static
 * Api table and caches the outcome, success or failure, for all later calls. Sha256 hides a
 * DigestContext behind its Context so start, update and finish run in that order over any number
 * of chunks; sha256 and sha256_file are both built on it. ed25519_verify runs two local checks,
 * point decompression and scalar range, before libcrypto sees the signature.
 */
#include "core/crypto.hpp"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/dynlib.hpp"

namespace velmora::crypto {

namespace {

// The libcrypto functions we call, looked up once. Declarations come from the OpenSSL headers;
// the program itself is not linked against the library.
struct Api {
  // Each slot has the pointer type of the declared OpenSSL function, so every call through it is
  // checked against the headers; all slots stay null until load_api binds them.
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_DigestInit_ex) digest_init;
  decltype(&::EVP_DigestUpdate) digest_update;
  decltype(&::EVP_DigestFinal_ex) digest_final;
  decltype(&::EVP_PKEY_new_raw_public_key) pkey_new_raw_public;
  decltype(&::EVP_PKEY_free) pkey_free;
  decltype(&::EVP_DigestVerifyInit) verify_init;
  decltype(&::EVP_DigestVerify) verify;
  decltype(&::ERR_clear_error) err_clear;
  decltype(&::BN_CTX_new) bn_ctx_new;
  decltype(&::BN_CTX_free) bn_ctx_free;
  decltype(&::BN_new) bn_new;
  decltype(&::BN_free) bn_free;
  decltype(&::BN_hex2bn) bn_hex2bn;
  decltype(&::BN_lebin2bn) bn_lebin2bn;
  decltype(&::BN_value_one) bn_value_one;
  decltype(&::BN_mod_sqr) bn_mod_sqr;
  decltype(&::BN_mod_mul) bn_mod_mul;
  decltype(&::BN_mod_add) bn_mod_add;
  decltype(&::BN_mod_sub) bn_mod_sub;
  decltype(&::BN_mod_inverse) bn_mod_inverse;
  decltype(&::BN_mod_exp) bn_mod_exp;
  decltype(&::BN_is_zero) bn_is_zero;
  decltype(&::BN_is_one) bn_is_one;
};

// Fills one slot and records only the first missing name, so every other slot is still tried and
// the error names the earliest failure.
template <class Fn>
bool bind(const dynlib::Library& lib, Fn& slot, const char* name, std::string& missing) {
  slot = lib.function<Fn>(name);
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

// Read only inside load_api's one-time initializer, so setting it after the first load_api changes
// nothing.
bool config_skipped = false;

Result<const Api*> load_api() {
  // A function-local static: the initializer runs once, thread-safely, and its result, including a
  // failure, is returned on every later call without retrying.
  static Result<const Api*> cached = []() -> Result<const Api*> {
    auto lib = dynlib::open("crypto", {"libcrypto.so.3"});
    if (!lib) return fail(lib.error());
    // This runs before any bound function is called; if the library lacks the symbol, the step is
    // skipped and loading goes on.
    if (config_skipped) {
      if (auto init = (**lib).function<decltype(&::OPENSSL_init_crypto)>("OPENSSL_init_crypto"))
        init(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    }
    // Static so the returned pointer outlives the lambda; it is written only here, inside the
    // once-only initializer.
    static Api api;
    std::string missing;
    const dynlib::Library& l = **lib;
    bind(l, api.md_ctx_new, "EVP_MD_CTX_new", missing);
    bind(l, api.md_ctx_free, "EVP_MD_CTX_free", missing);
    bind(l, api.sha256, "EVP_sha256", missing);
    bind(l, api.digest_init, "EVP_DigestInit_ex", missing);
    bind(l, api.digest_update, "EVP_DigestUpdate", missing);
    bind(l, api.digest_final, "EVP_DigestFinal_ex", missing);
    bind(l, api.pkey_new_raw_public, "EVP_PKEY_new_raw_public_key", missing);
    bind(l, api.pkey_free, "EVP_PKEY_free", missing);
    bind(l, api.verify_init, "EVP_DigestVerifyInit", missing);
    bind(l, api.verify, "EVP_DigestVerify", missing);
    bind(l, api.err_clear, "ERR_clear_error", missing);
    bind(l, api.bn_ctx_new, "BN_CTX_new", missing);
    bind(l, api.bn_ctx_free, "BN_CTX_free", missing);
    bind(l, api.bn_new, "BN_new", missing);
    bind(l, api.bn_free, "BN_free", missing);
    bind(l, api.bn_hex2bn, "BN_hex2bn", missing);
    bind(l, api.bn_lebin2bn, "BN_lebin2bn", missing);
    bind(l, api.bn_value_one, "BN_value_one", missing);
    bind(l, api.bn_mod_sqr, "BN_mod_sqr", missing);
    bind(l, api.bn_mod_mul, "BN_mod_mul", missing);
    bind(l, api.bn_mod_add, "BN_mod_add", missing);
    bind(l, api.bn_mod_sub, "BN_mod_sub", missing);
    bind(l, api.bn_mod_inverse, "BN_mod_inverse", missing);
    bind(l, api.bn_mod_exp, "BN_mod_exp", missing);
    bind(l, api.bn_is_zero, "BN_is_zero", missing);
    bind(l, api.bn_is_one, "BN_is_one", missing);
    // Any missing symbol fails the whole load, so callers never meet a null slot; the detail names
    // the first one missing.
    if (!missing.empty())
      return fail(CliError("crypto_library_unavailable",
                           "A system library that this command needs could not be loaded", 500,
                           ExitKind::kInternal)
                      .with_detail("symbol", missing));
    return &api;
  }();
  return cached;
}

CliError crypto_failure(std::string_view what) {
  return CliError("crypto_digest_failed", "A cryptographic operation failed", 500,
                  ExitKind::kInternal)
      .with_detail("operation", std::string(what));
}

// ----- SHA-256 -----

class DigestContext {
 public:
  // ctx_ may be null if allocation failed; init checks that, and Sha256::start hands out no hasher
  // whose init failed, so update and finish always see a live context.
  explicit DigestContext(const Api& api) : api_(api), ctx_(api.md_ctx_new()) {}
  ~DigestContext() {
    if (ctx_) api_.md_ctx_free(ctx_);
  }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;

  bool init() { return ctx_ && api_.digest_init(ctx_, api_.sha256(), nullptr) == 1; }
  bool update(const void* data, std::size_t size) {
    return api_.digest_update(ctx_, data, size) == 1;
  }
  bool finish(Sha256Digest& out) {
    unsigned int len = 0;
    return api_.digest_final(ctx_, out.data(), &len) == 1 && len == out.size();
  }

 private:
  const Api& api_;
  EVP_MD_CTX* ctx_;
};

// Status 400 with the input kind, since the path came from the caller; the reason is strerror's
// text for the errno passed in.
CliError file_read_failed(const std::filesystem::path& path, int err) {
  return CliError("file_read_failed", "File could not be read", 400, ExitKind::kInput)
      .with_detail("path", path.string())
      .with_detail("reason", std::strerror(err));
}

// Owns one descriptor and closes it on scope exit, so every early return in sha256_file releases
// it; a negative value means open failed and nothing is closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ----- Ed25519 checks done before libcrypto sees the signature -----

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Compares S, the signature's last 32 bytes, with L from the most significant byte down, and the
// first differing byte decides. E.g. a top byte of 0x0f is below L's 0x10, so S is canonical
// whatever follows.
bool scalar_is_canonical(const Ed25519Signature& signature) {
  for (std::size_t i = 32; i-- > 0;) {
    std::uint8_t s = signature[32 + i];
    if (s != kGroupOrder[i]) return s < kGroupOrder[i];
  }
  return false;  // equal to L
}

// libcrypto answers "no" alike for a key that is not a point and for a signature that does
// not match; the two mean different things to our callers (a broken trusted key against a bad
// artifact), so the point is checked here. A compressed point decodes when
// x^2 = (y^2 - 1) / (d y^2 + 1) has a root mod p, that is when that value is zero or a
// quadratic residue (Euler's criterion). The sign bit only picks one of the two roots.
Result<bool> decompresses(const Api& api, const Ed25519PublicKey& key) {
  // Every BIGNUM is held in a unique_ptr with this deleter, so each early return frees whatever
  // was already allocated.
  auto bn_free = [&api](BIGNUM* b) { api.bn_free(b); };
  using Bn = std::unique_ptr<BIGNUM, decltype(bn_free)>;
  auto fresh = [&]() { return Bn(api.bn_new(), bn_free); };
  auto hex = [&](const char* text) {
    BIGNUM* b = nullptr;
    api.bn_hex2bn(&b, text);
    return Bn(b, bn_free);
  };
  std::unique_ptr<BN_CTX, decltype(api.bn_ctx_free)> ctx(api.bn_ctx_new(), api.bn_ctx_free);

  Bn p = hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  Bn half = hex("3ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff6");  // (p-1)/2
  Bn d = hex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  // The top bit of the last byte is the sign bit of x, not part of y, so it is cleared before the
  // bytes are read as a little-endian number.
  Ed25519PublicKey y_bytes = key;
  y_bytes[31] &= 0x7f;
  Bn y(api.bn_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr), bn_free);
  Bn y2 = fresh(), u = fresh(), v = fresh(), w = fresh(), r = fresh();
  // A failed allocation or parse is reported as a crypto failure rather than as a no, so callers
  // can tell a broken library from a bad key.
  if (!ctx || !p || !half || !d || !y || !y2 || !u || !v || !w || !r)
    return fail(crypto_failure("ed25519_point"));

  const BIGNUM* one = api.bn_value_one();
  // Computes u = y^2 - 1 and v = d*y^2 + 1 mod p, stopping at the first call that fails.
  bool ok = api.bn_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) == 1 &&
            api.bn_mod_sub(u.get(), y2.get(), one, p.get(), ctx.get()) == 1 &&
            api.bn_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) == 1 &&
            api.bn_mod_add(v.get(), v.get(), one, p.get(), ctx.get()) == 1;
  // v is never zero: -1/d is not a square mod p.
  Bn v_inv(ok ? api.bn_mod_inverse(nullptr, v.get(), p.get(), ctx.get()) : nullptr, bn_free);
  // w = u/v, then r = w^((p-1)/2), so r is 1 for a nonzero square, 0 for zero, and p-1 when no
  // root exists.
  ok = ok && v_inv && api.bn_mod_mul(w.get(), u.get(), v_inv.get(), p.get(), ctx.get()) == 1 &&
       api.bn_mod_exp(r.get(), w.get(), half.get(), p.get(), ctx.get()) == 1;
  if (!ok) return fail(crypto_failure("ed25519_point"));
  // Zero is accepted because x = 0 is a valid coordinate with a single root.
  return api.bn_is_zero(r.get()) || api.bn_is_one(r.get());
}

// ----- Base64 -----

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

// Built at compile time: every byte maps to kInvalid except the 64 alphabet characters, which map
// to their index.
constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

struct Sha256::Context {
  explicit Context(const Api& api) : digest(api) {}
  DigestContext digest;
};

Sha256::Sha256(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

// Loads libcrypto, or reuses the cached load, and initializes a digest; a Sha256 is returned only
// with a working context.
Result<Sha256> Sha256::start() {
  auto api = load_api();
  if (!api) return fail(api.error());
  auto context = std::make_unique<Context>(**api);
  if (!context->digest.init()) return fail(crypto_failure("sha256"));
  return Sha256(std::move(context));
}

Result<void> Sha256::update(std::string_view bytes) {
  // A null context means finish has already run or the object was moved from; either way the
  // update fails.
  if (!context_ || !context_->digest.update(bytes.data(), bytes.size()))
    return fail(crypto_failure("sha256"));
  return {};
}

Result<Sha256Digest> Sha256::finish() {
  Sha256Digest out{};
  bool ok = context_ && context_->digest.finish(out);
  // The context is released whether or not the digest succeeded, so a second finish or a later
  // update fails.
  context_.reset();
  if (!ok) return fail(crypto_failure("sha256"));
  return out;
}

Result<Sha256Digest> sha256(std::string_view bytes) {
  auto hasher = Sha256::start();
  if (!hasher) return fail(std::move(hasher.error()));
  if (auto r = hasher->update(bytes); !r) return fail(std::move(r.error()));
  return hasher->finish();
}

void skip_config_file() { config_skipped = true; }

// The hasher is started before the file is opened, so a missing libcrypto is reported ahead of a
// missing file.
Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
  auto hasher = Sha256::start();
  if (!hasher) return fail(std::move(hasher.error()));
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(file_read_failed(path, errno));
  // Large reads: hashing the running executable for `-V` is a few system calls, not dozens.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  auto buffer = std::make_unique<char[]>(kChunk);
  while (true) {
    ssize_t n = ::read(fd.get(), buffer.get(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried; any other error stops the hash with that
      // errno's text.
      if (errno == EINTR) continue;
      return fail(file_read_failed(path, errno));
    }
    auto r = hasher->update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    if (!r) return fail(std::move(r.error()));
  }
  return hasher->finish();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

Result<Ed25519Verdict> ed25519_verify(const Ed25519PublicKey& key,
                                      const Ed25519Signature& signature,
                                      std::string_view message) {
  auto loaded = load_api();
  if (!loaded) return fail(loaded.error());
  const Api& api = **loaded;

  // Both local checks come before libcrypto, key first, so a key that is not a point is reported
  // as such even when the signature is also malformed.
  auto on_curve = decompresses(api, key);
  if (!on_curve) return fail(on_curve.error());
  if (!*on_curve) return Ed25519Verdict::kKeyNotOnCurve;
  if (!scalar_is_canonical(signature)) return Ed25519Verdict::kScalarNotCanonical;

  std::unique_ptr<EVP_PKEY, decltype(api.pkey_free)> pkey(
      api.pkey_new_raw_public(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), api.pkey_free);
  std::unique_ptr<EVP_MD_CTX, decltype(api.md_ctx_free)> ctx(api.md_ctx_new(), api.md_ctx_free);
  // Failing to build the key or the context is an error rather than a verdict; the error queue is
  // cleared first so nothing stale is left behind.
  if (!pkey || !ctx || api.verify_init(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    api.err_clear();
    return fail(crypto_failure("ed25519_verify"));
  }
  // Any result other than 1 counts as a mismatch, and the error queue is cleared afterwards so
  // later libcrypto calls start clean.
  int rc = api.verify(ctx.get(), signature.data(), signature.size(),
                      reinterpret_cast<const unsigned char*>(message.data()), message.size());
  api.err_clear();
  return rc == 1 ? Ed25519Verdict::kValid : Ed25519Verdict::kEquationNotSatisfied;
}

// Splits the text into a body of full quads, which may hold no padding, and a final group of up to
// four characters that is decoded on its own with the padding and spare-bit checks.
std::expected<std::string, std::string> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };

  // A single stray trailing byte (a line feed, say) is reported as itself rather than as a
  // length problem.
  if (rem == 1 && at(n - 1) != '=' && kDecodeTable[at(n - 1)] == kInvalid)
    return std::unexpected(invalid_symbol(n - 1, at(n - 1)));

  // Every complete quad but the last carries no padding; the last (or the partial tail) is
  // checked on its own below.
  std::size_t body_end = n - rem;
  // With a length divisible by 4, the last full quad is held back for the tail checks; for a
  // four-character text body_end is 0 and the whole quad goes to the tail.
  if (rem == 0) body_end = n >= 4 ? n - 4 : 0;

  std::string out;
  out.reserve(n / 4 * 3);
  for (std::size_t i = 0; i < body_end; i += 4) {
    std::uint32_t quad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint8_t v = kDecodeTable[at(i + k)];
      if (v == kInvalid) return std::unexpected(invalid_symbol(i + k, at(i + k)));
      quad = (quad << 6) | v;
    }
    out.push_back(static_cast<char>(quad >> 16));
    out.push_back(static_cast<char>((quad >> 8) & 0xff));
    out.push_back(static_cast<char>(quad & 0xff));
  }

  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0, pads = 0, first_pad = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; body_end + k < n; ++k) {
    unsigned char b = at(body_end + k);
    if (b == '=') {
      // Padding may only follow at least two symbols of the quad.
      if (k < 2) return std::unexpected(invalid_symbol(body_end + k, b));
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    // A symbol after padding is reported at the first '=', since that is where the group went
    // wrong.
    if (pads > 0) return std::unexpected(invalid_symbol(body_end + first_pad, '='));
    std::uint8_t v = kDecodeTable[b];
    if (v == kInvalid) return std::unexpected(invalid_symbol(body_end + k, b));
    last_symbol = b;
    morsels[count++] = v;
  }
  // A tail of fewer than two symbols cannot hold a whole byte; e.g. "QUJDR" has rem 1, body_end 4
  // and count 1, and reports length 5.
  if (n > 0 && count < 2)
    return std::unexpected("Invalid input length: " + std::to_string(body_end + count));
  // Symbols plus '=' must fill the quad exactly: "QQ" alone fails here, while "QQ==" passes with
  // count 2 and pads 2.
  if ((pads + count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  // The tail symbols are packed into the top 24 bits of a 32-bit word, so the decoded bytes are
  // read off from bit 31 downward.
  std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                       (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::size_t tail_bytes = count * 6 / 8;
  // Bits of the last symbol that carry no data must be zero, or two texts would decode alike.
  const std::uint32_t unused = tail_bytes == 0 ? ~0u : (~0u >> (tail_bytes * 8));
  if ((bits & unused) != 0)
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(body_end + count - 1) + ".");
  for (std::size_t i = 0; i < tail_bytes; ++i)
    out.push_back(static_cast<char>(bits >> (24 - 8 * i)));
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 0x3f]);
  }
  std::size_t left = bytes.size() - i;
  // One leftover byte yields two symbols and "==", two yield three symbols and "="; the
  // zero-filled low bits keep the last symbol canonical for the decoder.
  if (left > 0) {
    std::uint32_t v = byte(i) << 16;
    if (left == 2) v |= byte(i + 1) << 8;
    out.push_back(kAlphabet[(v >> 18) & 0x3f]);
    out.push_back(kAlphabet[(v >> 12) & 0x3f]);
    out.push_back(left == 2 ? kAlphabet[(v >> 6) & 0x3f] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace velmora::crypto
