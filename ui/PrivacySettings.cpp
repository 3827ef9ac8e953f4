/*
 * Chooses which buttons the privacy panel offers and passes each press on to the ads service.
 * Opening asks the service one question, then shows either the consent button or the policy and
 * terms pair. Nothing is remembered between calls: the service is fetched afresh from
 * AdsServiceHost for each request.
 */
#include "ui/PrivacySettings.h"

#include "platform/ads.h"
#include "platform/registration.h"

namespace endzone {

namespace {
// A reference that resolves to null is skipped, so a scene may leave any of the three buttons out.
void Show(const Ref<GameObject>& button, bool on) {
  if (GameObject* go = button.get()) go->SetActive(on);
}
}  // namespace

void PrivacySettings::ShowPrivacySettingsPopup() {
  // The service decides, whatever the advert switch says: a player with
  // adverts off still has a policy to read.
  const bool consent = AdsServiceHost::Ads().NeedsPrivacySettingsButton();
  // Both states are written on every opening, because the answer may differ from last time and a
  // button shown then must be hidden now.
  Show(privSetBtn, consent);
  Show(privPolBtn, !consent);
  Show(termsOfUseBtn, !consent);
  // The panel is switched on last, so it opens with its buttons already chosen.
  gameObject()->SetActive(true);
}

void PrivacySettings::ShowPrivacySettings() {
  AdsServiceHost::Ads().OpenPrivacySettings();
}

void PrivacySettings::ShowPrivacyPolicy() {
  AdsServiceHost::Ads().OpenPrivacyPolicy();
}

void PrivacySettings::ShowTermsOfUse() {
  AdsServiceHost::Ads().OpenTermsOfUse();
}

void PrivacySettings::HidePrivacySettingsPopup() {
  gameObject()->SetActive(false);
}

}  // namespace endzone

using endzone::PrivacySettings;
ENDZONE_REGISTER(PrivacySettings, t) {
  t.Field("privSetBtn", &PrivacySettings::privSetBtn,
          "the privacy settings button, offered when the ads service asks for consent");
  t.Field("privPolBtn", &PrivacySettings::privPolBtn,
          "the privacy policy button, offered when the ads service asks for the policy and terms");
  t.Field("termsOfUseBtn", &PrivacySettings::termsOfUseBtn,
          "the terms of use button, offered with the privacy policy one");
  t.Op("ShowPrivacySettingsPopup", &PrivacySettings::ShowPrivacySettingsPopup);
  t.Op("ShowPrivacySettings", &PrivacySettings::ShowPrivacySettings);
  t.Op("ShowPrivacyPolicy", &PrivacySettings::ShowPrivacyPolicy);
  t.Op("ShowTermsOfUse", &PrivacySettings::ShowTermsOfUse);
  t.Op("HidePrivacySettingsPopup", &PrivacySettings::HidePrivacySettingsPopup);
}
