/*
 * Builds the image command group: a table and describe view for images, a list command with type,
 * location and label-selector filters, and an update of the description. The API list request
 * carries at most one type and a location, and keep applies the rest of the type filter and the
 * selector locally. imageCmd takes the record's list away while the standard commands are added,
 * then restores it and adds its own filtered list command.
 */
#include "cli/image/image.h"

#include <fmt/format.h>

#include <utility>

#include "cli/groups.h"
#include "cli/image/selector.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::Image;

namespace {

std::string imageName(const Image& i) { return i.name.value_or(""); }

// Sizes print with two decimals, so 1.5 gives "1.50 GB". An absent size gives empty text.
std::string sizeGB(const std::optional<float>& size) {
  return size ? fmt::format("{:.2f} GB", *size) : std::string();
}

std::string optionalImageID(const std::optional<int64_t>& id) {
  return id ? output::i64(*id) : std::string();
}

// The date alone, in the local zone.
std::string dateCell(const std::optional<base::Time>& t) {
  if (!t) return "";
  std::string zone;
  std::tm tm = output::LocalTime(*t, &zone);
  // The tm fields count years from 1900 and months from 0, so both are offset before printing. The
  // zone name is fetched but not shown.
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::shared_ptr<output::Table<Image>> imageTable(TimePoint now) {
  using Col = output::Column<Image>;
  return tableOf<Image>({
      output::Shown(idColumn<Image>()),
      output::Shown(column("type", &Image::type)),
      output::Shown(nameColumn<Image>()),
      output::Shown(column("description", &Image::description)),
      output::Shown(column("architecture", &Image::architecture)),
      column("os_flavor", &Image::os_flavor),
      Col{"os_version", [](const Image& i) { return i.os_version.value_or(""); }},
      column("status", &Image::status),
      output::Shown(Col{"image_size", [](const Image& i) { return sizeGB(i.image_size); }}),
      output::Shown(
          Col{"disk_size", [](const Image& i) { return fmt::format("{} GB", i.disk_size); }}),
      Col{"created_from", [](const Image& i) { return optionalImageID(i.created_from); }},
      Col{"locations", [](const Image& i) { return base::Join(i.locations, ", "); }},
      labelsColumn<Image>(),
      protectionColumn<Image>(),
      output::Shown(createdColumn<Image>()),
      ageColumn<Image>(now),
      output::Shown(Col{"deprecated", [](const Image& i) { return dateCell(i.deprecated); }}),
  });
}

void describeImage(CLI& c, const Image& i) {
  output::describer d(*c.Out);
  d.line("ID", "{}", i.id);
  d.line("Type", "{}", i.type.str());
  d.line("Status", "{}", i.status.str());
  d.line("Name", "{}", imageName(i));
  d.line("Description", "{}", i.description);
  d.line("Created", "{}", output::Time(i.created, c.Now()));
  if (i.image_size) d.line("Image Size", "{}", sizeGB(i.image_size));
  d.line("Disk Size", "{} GB", i.disk_size);
  d.line("OS Flavor", "{}", i.os_flavor);
  d.line("OS Version", "{}", i.os_version.value_or(""));
  d.line("Architecture", "{}", i.architecture);
  d.line("Created From", "{}", optionalImageID(i.created_from));
  d.line("Locations", "{}", base::Join(i.locations, ", "));
  if (i.protection) describeProtection(d, i.protection->delete_);
  if (i.deprecated) d.line("Deprecated", "{}", output::Time(*i.deprecated, c.Now()));
  d.labels(i.labels);
}

// The images that pass the type filter kept here (two or more types) and the selector.
std::vector<Image> keep(std::vector<Image> images, const std::vector<std::string>& types,
                        const std::string& selector) {
  std::vector<Image> kept;
  for (Image& i : images) {
    // With zero or one type, every image passes the type test, since one type was already sent to
    // the API. With two or more, an image passes if its type equals any of them.
    bool typeOK = types.size() < 2;
    for (const std::string& t : types) typeOK = typeOK || i.type.str() == t;
    // Passing images are moved into kept, so the input vector is consumed.
    if (typeOK && MatchSelector(selector, i.labels)) kept.push_back(std::move(i));
  }
  return kept;
}

// The list command's own flags, and its fetch: one type goes to the API, more are filtered
// here, and so is the label selector, which the image list request cannot carry.
ImageRecord::CustomizeFn imageListHook(CLI& c) {
  return [cli = &c](cmd::Command& cmd) -> ImageRecord::FetchFn {
    using Type = api::ListImagesParamsType;
    // The flag storage lives in shared pointers captured by the fetch, because the fetch runs
    // after parsing and after this function has returned.
    auto types = std::make_shared<std::vector<std::string>>();
    auto location = std::make_shared<std::string>();
    cmd.Flags().StringSlice(
        types.get(), "type", 't', {},
        "only images of this type: " + base::Join(Type::kValues, ", ") + " (repeatable)");
    cmd.Flags().String(location.get(), "location", 0, "", "only images available in this location");
    return [cli, types, location](const base::Context& ctx,
                                  const std::string& selector) -> base::Result<std::vector<Image>> {
      // Every given type is checked before any request, so one bad value fails the whole listing.
      for (const std::string& t : *types) {
        if (!Type::Named(t)) {
          return base::usageErrorf("invalid image type {} (use {})", base::Quote(t),
                                   base::JoinChoices(Type::kValues));
        }
      }
      if (base::Error err = checkClientSelector(selector)) return err;
      base::Result<std::vector<Image>> images =
          listImages(*cli, ctx, types->size() == 1 ? types->front() : "", *location);
      if (!images.ok()) return images.error();
      return keep(std::move(images).value(), *types, selector);
    };
  };
}

std::unique_ptr<cmd::Command> imageUpdateCmd(CLI& c, const std::shared_ptr<ImageRecord>& r) {
  auto cmd =
      std::make_unique<cmd::Command>("update --description <text> <image>", "Update an image");
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(c);
  auto description = std::make_shared<std::string>();
  cmd->Flags().String(description.get(), "description", 0, "", "new description");
  cmd->run = [cli = &c, r, description](cmd::Command& self, const cmd::Args& args) -> base::Error {
    // Only a missing flag is nothing to do: an empty description is sent.
    if (!self.Changed("description")) {
      return base::usageError("nothing to update: pass --description");
    }
    base::Result<Image> image = r->lookup(self.Context(), *cli, args[0]);
    if (!image.ok()) return image.error();
    api::UpdateImageJSONRequestBody body;
    // The description is always sent, even when empty, because the changed check above already
    // decided that there is something to do.
    body.description = *description;
    if (base::Error err =
            requestError<&Api::UpdateImageWithResponse>(*cli, self.Context(), image->id, body)) {
      return err;
    }
    cli->printf("Image {} updated\n", image->id);
    return {};
  };
  return cmd;
}

}  // namespace

base::Result<std::vector<Image>> listImages(CLI& c, const base::Context& ctx,
                                            const std::string& type, const std::string& location) {
  api::ListImagesParams params;
  if (!type.empty()) params.type = type;
  if (!location.empty()) params.location = location;
  base::Result<api::ListImagesPayload> got = request<&Api::ListImagesWithResponse>(c, ctx, &params);
  if (!got.ok()) return got.error();
  return std::vector<Image>(std::move(got->images));
}

std::shared_ptr<ImageRecord> imageResource(CLI& c) {
  auto r = newResource<Image>("image", "image");
  r->table = imageTable(c.Now());
  r->list = [](const base::Context& ctx, CLI& cli,
               const std::string& selector) -> base::Result<std::vector<Image>> {
    // The record's own list asks the API for every image and applies only the label selector.
    base::Result<std::vector<Image>> images = listImages(cli, ctx, "", "");
    if (!images.ok()) return images.error();
    return keep(std::move(images).value(), {}, selector);
  };
  r->get = getByID<&Api::GetImageWithResponse>(*r);
  r->describe = describeImage;
  bindUpdate<&Api::UpdateImageWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteImageWithResponse>();
  return r;
}

void imageCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  std::shared_ptr<ImageRecord> r = imageResource(c);
  // The group builds its own list command, with its filters; the generic commands complete
  // and resolve names through the record's list, which is put back for them.
  ImageRecord::ListFn list = std::move(r->list);
  r->list = nullptr;
  r->standard(c, group);
  r->list = std::move(list);
  // The hook adds the type and location flags to this list command and supplies the filtering
  // fetch.
  group.AddCommand(r->listCmd(c, imageListHook(c)));
  group.AddCommand(imageUpdateCmd(c, r));
}

}  // namespace vyr::cli
