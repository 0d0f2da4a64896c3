#include "api/asset_list_reader.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "api/asset_list_fast_reader.h"
#include "api/json_fields.h"
#include "api/safe_relative_path.h"
#include "foundation/list_by_removing_null_items.h"

namespace tessary::Api::Assets::Models {
namespace {

using Document = nlohmann::json;
using ValueType = Document::value_t;

// The exceptions the document reader throws, made by letting it fail the same way on a value of the
// same type. Only a faulty body takes these paths.
template <typename Read>
std::exception_ptr failureOf(Read read) {
  try {
    read();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// `value.at(key)` on a value of `type`: not an object, or an object without the key.
std::exception_ptr atFailure(ValueType type, const char* key) {
  return failureOf([&] { (void)Document(type).at(key); });
}

template <typename Value>
std::exception_ptr getFailure(ValueType type) {
  return failureOf([&] { (void)Document(type).get<Value>(); });
}

std::exception_ptr dateFailure(const char* key, const std::string& text) {
  return failureOf([&] { (void)Api::Json::requiredDate(Document{{key, text}}, key); });
}

// One required field of an object: missing until its key is read; a later key of the same name
// replaces what an earlier one gave.
struct Field {
  bool present = false;
  std::exception_ptr failure;

  void accept() {
    present = true;
    failure = nullptr;
  }
  void refuse(std::exception_ptr why) {
    present = true;
    failure = std::move(why);
  }
  // The document reader's failure for this field, if any.
  std::exception_ptr check(const char* key) const { return present ? failure : atFailure(ValueType::object, key); }
};

// Which value the next event gives.
enum class Frame {
  root,    // the body
  top,     // the body's object
  assets,  // an item of "assets"
  asset,   // a field of an asset
  files,   // an item of an asset's "files"
  file,    // a field of a file
  tags,    // an item of an asset's "tags"
  skip,    // inside a value that is not read
};

enum class Key { other, assets, assetId, originalHash, files, uploadDate, currentVersion, filepath, tags, type, url };

Key topKey(const std::string& key) { return key == "assets" ? Key::assets : Key::other; }

Key assetKey(const std::string& key) {
  if (key == "assetId") return Key::assetId;
  if (key == "originalHash") return Key::originalHash;
  if (key == "files") return Key::files;
  if (key == "uploadDate") return Key::uploadDate;
  if (key == "currentVersion") return Key::currentVersion;
  if (key == "filepath") return Key::filepath;
  if (key == "tags") return Key::tags;
  return Key::other;
}

Key fileKey(const std::string& key) {
  if (key == "type") return Key::type;
  if (key == "url") return Key::url;
  return Key::other;
}

bool isContainer(ValueType type) { return type == ValueType::object || type == ValueType::array; }

class AssetListHandler final : public nlohmann::json_sax<Document> {
 public:
  AssetList take() {
    if (parseFailure_) std::rethrow_exception(parseFailure_);
    if (rootFailure_) std::rethrow_exception(rootFailure_);
    if (const auto failure = assetsField_.check("assets")) std::rethrow_exception(failure);
    return std::move(list_);
  }

  bool null() override { return value(ValueType::null, nullptr, nullptr); }
  bool boolean(bool flag) override {
    const Document json(flag);
    return value(ValueType::boolean, &json, nullptr);
  }
  bool number_integer(number_integer_t number) override {
    const Document json(number);
    return value(ValueType::number_integer, &json, nullptr);
  }
  bool number_unsigned(number_unsigned_t number) override {
    const Document json(number);
    return value(ValueType::number_unsigned, &json, nullptr);
  }
  bool number_float(number_float_t number, const string_t&) override {
    const Document json(number);
    return value(ValueType::number_float, &json, nullptr);
  }
  bool string(string_t& text) override { return value(ValueType::string, nullptr, &text); }
  bool binary(binary_t&) override { return value(ValueType::binary, nullptr, nullptr); }

  bool start_object(std::size_t) override { return value(ValueType::object, nullptr, nullptr); }
  bool start_array(std::size_t) override { return value(ValueType::array, nullptr, nullptr); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool key(string_t& text) override {
    switch (frames_.back()) {
      case Frame::top: key_ = topKey(text); break;
      case Frame::asset: key_ = assetKey(text); break;
      case Frame::file: key_ = fileKey(text); break;
      default: key_ = Key::other; break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    if (const auto* parse = dynamic_cast<const Document::parse_error*>(&error)) {
      parseFailure_ = std::make_exception_ptr(*parse);
    } else if (const auto* range = dynamic_cast<const Document::out_of_range*>(&error)) {
      parseFailure_ = std::make_exception_ptr(*range);
    } else {
      parseFailure_ = std::make_exception_ptr(Document::other_error::create(501, error.what(), nullptr));
    }
    return false;
  }

 private:
  // One value (a scalar, or the start of an object or array) in the current frame. `number` holds a
  // number or boolean, `text` a string.
  bool value(ValueType type, const Document* number, std::string* text) {
    const Frame frame = frames_.back();
    Frame opened = Frame::skip;
    switch (frame) {
      case Frame::root:
        if (type == ValueType::object) {
          opened = Frame::top;
        } else {
          rootFailure_ = atFailure(type, "assets");
        }
        break;
      case Frame::top:
        if (key_ == Key::assets) {
          list_.assets.clear();
          list_.refused.clear();
          if (type == ValueType::array) {
            assetsField_.accept();
            opened = Frame::assets;
          } else {
            assetsField_.refuse(getFailure<ListByRemovingNullItems<Asset>>(type));
          }
        }
        break;
      case Frame::assets:
        if (type == ValueType::object && !assetsField_.failure) {
          startAsset();
          opened = Frame::asset;
        } else if (type != ValueType::null && !assetsField_.failure) {
          assetsField_.failure = atFailure(type, "assetId");
        }
        break;
      case Frame::asset:
        opened = assetValue(type, number, text);
        break;
      case Frame::files:
        if (type == ValueType::object && !filesField_.failure) {
          file_ = {};
          typeField_ = {};
          urlField_ = {};
          opened = Frame::file;
        } else if (type != ValueType::null && !filesField_.failure) {
          filesField_.failure = atFailure(type, "type");
        }
        break;
      case Frame::file:
        if (key_ == Key::type) readText(typeField_, file_.type, type, text);
        if (key_ == Key::url) readText(urlField_, file_.url, type, text);
        break;
      case Frame::tags:
        if (type == ValueType::string && !tagsField_.failure) {
          asset_.tags.push_back(std::move(*text));
        } else if (type != ValueType::null && !tagsField_.failure) {
          tagsField_.failure = getFailure<std::string>(type);
        }
        break;
      case Frame::skip:
        break;
    }
    if (isContainer(type)) frames_.push_back(opened);
    return true;
  }

  Frame assetValue(ValueType type, const Document* number, std::string* text) {
    switch (key_) {
      case Key::assetId: readText(assetIdField_, asset_.assetId, type, text); break;
      case Key::originalHash: readText(originalHashField_, asset_.originalHash, type, text); break;
      case Key::filepath: readText(filepathField_, asset_.filepath, type, text); break;
      case Key::uploadDate:
        if (type != ValueType::string) {
          uploadDateField_.refuse(getFailure<std::string>(type));
        } else if (const auto date = parseApiDate(*text)) {
          asset_.uploadDate = *date;
          uploadDateField_.accept();
        } else {
          uploadDateField_.refuse(dateFailure("uploadDate", *text));
        }
        break;
      case Key::currentVersion:
        try {
          asset_.currentVersion = Api::Json::int64(number ? *number : Document(type));
          currentVersionField_.accept();
        } catch (...) {
          currentVersionField_.refuse(std::current_exception());
        }
        break;
      case Key::files:
        asset_.files.clear();
        if (type == ValueType::array) {
          filesField_.accept();
          return Frame::files;
        }
        filesField_.refuse(getFailure<ListByRemovingNullItems<Asset::File>>(type));
        break;
      case Key::tags:
        asset_.tags.clear();
        if (type == ValueType::array) {
          tagsField_.accept();
          return Frame::tags;
        }
        tagsField_.refuse(getFailure<ListByRemovingNullItems<std::string>>(type));
        break;
      default:
        break;
    }
    return Frame::skip;
  }

  static void readText(Field& field, std::string& target, ValueType type, std::string* text) {
    if (type == ValueType::string) {
      target = std::move(*text);
      field.accept();
    } else {
      field.refuse(getFailure<std::string>(type));
    }
  }

  void startAsset() {
    asset_ = {};
    for (Field* field : {&assetIdField_, &originalHashField_, &filesField_, &uploadDateField_, &currentVersionField_,
                         &filepathField_, &tagsField_}) {
      *field = {};
    }
  }

  bool end() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame == Frame::asset) endAsset();
    if (frame == Frame::file) endFile();
    return true;
  }

  // The document reader checks the fields in this order and throws the first failure.
  void endAsset() {
    const std::pair<const Field*, const char*> fields[] = {
        {&assetIdField_, "assetId"},     {&originalHashField_, "originalHash"},
        {&filesField_, "files"},         {&uploadDateField_, "uploadDate"},
        {&currentVersionField_, "currentVersion"}, {&filepathField_, "filepath"},
        {&tagsField_, "tags"},
    };
    for (const auto& [field, key] : fields) {
      if (auto failure = field->check(key)) {
        assetsField_.failure = std::move(failure);
        return;
      }
    }
    if (fitsFileSystemLimits(asset_.filepath)) {
      list_.assets.push_back(std::move(asset_));
    } else {
      list_.refused.push_back(RefusedItem::of(asset_.assetId, asset_.filepath));
    }
  }

  void endFile() {
    for (const auto& [field, key] : {std::pair{&typeField_, "type"}, std::pair{&urlField_, "url"}}) {
      if (auto failure = field->check(key)) {
        filesField_.failure = std::move(failure);
        return;
      }
    }
    asset_.files.push_back(std::move(file_));
  }

  std::vector<Frame> frames_{Frame::root};
  Key key_ = Key::other;
  std::exception_ptr parseFailure_;
  std::exception_ptr rootFailure_;

  AssetList list_;
  Field assetsField_;

  Asset asset_;
  Field assetIdField_, originalHashField_, filesField_, uploadDateField_, currentVersionField_, filepathField_,
      tagsField_;

  Asset::File file_;
  Field typeField_, urlField_;
};

}  // namespace

namespace {

AssetList readWithEvents(std::string_view body) {
  AssetListHandler handler;
  Document::sax_parse(body.data(), body.data() + body.size(), &handler);
  return handler.take();
}

}  // namespace

AssetList readAssetList(std::string_view body) {
  // Almost every body is well formed; the event reader is for the others and for their exceptions.
  if (auto list = readWellFormedAssetList(body)) return std::move(*list);
  return readWithEvents(body);
}

AssetList readTakenAssetList(std::string&& body) {
  std::string taken = std::move(body);
  const std::string_view text = taken;
  if (auto list = readWellFormedAssetList(text, taken.capacity(), [&] { std::string().swap(taken); })) {
    return std::move(*list);
  }
  return readWithEvents(text);
}

}  // namespace tessary::Api::Assets::Models
