/*
 * Turns input into one capsule move per frame and keeps health, view, sounds and animators in step
 * with it. Update picks ladder mode or ground and air mode; both leave their result in
 * moveDirection, which is then scaled by frame time and applied in a single Move. Ground contact
 * is read before that move to choose the mode and again after it to detect take-off and landing.
 * Outside ladder mode the horizontal part is rebuilt each frame, while the vertical part carries
 * over so that jumps and gravity accumulate.
 */
#include "client/combat/playercontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/combat/neighbours.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/runtime/time.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

namespace ferrox::combat {

using engine::Input;
using engine::Time;

namespace {

// Measured from the feet, since the capsule is centred at half its height: the default standing
// height of 2 leaves 0.2 to spare.
constexpr float kCeilingCheck = 2.2f;
constexpr float kLandingSoundGap = 0.8f;

// A zero vector stays zero; any other becomes unit length.
engine::Vec3 Normalised(engine::Vec3 v) {
  const float len = glm::length(v);
  return len > 1e-5f ? v / len : engine::Vec3(0);
}

float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

}  // namespace

void playercontroller::Awake() {
  // A switched-off body (another player's copy) follows its owner's health:
  // its hits go to the owner, so what reaches it here is not its own to take.
  RegisterMessage("Damage", [this](const engine::ParamArr& a) {
    if (enabled()) Damage(a.empty() ? 0 : a[0].AsFloat());
  });
  // This helper carries only the camera's yaw, so looking up or down does not tilt the walking
  // direction. It is created apart from the player, hence the explicit removal in OnDestroy.
  reference = scene().CreateObject("New Game Object").handle();
  if (auto* w = weaponroot.Get()) weaponanimator = w->GetComponent<engine::Animator>();
  if (auto* h = head.Get()) headanimator = h->GetComponent<engine::Animator>();
  controller = GetComponent<engine::CharacterController>();
  rotatescript = GetComponent<bodyturn>();
  inventory = GetComponent<weaponinventory>();
}

namespace {
template <class T>
void Remap(engine::ComponentHandle<T>& h, const engine::CloneMap& map) {
  h = engine::ComponentHandle<T>(map.Map(h.Get()));
}
}  // namespace

void playercontroller::OnCloned(const engine::CloneMap& map) {
  for (engine::GameObjectHandle* h : {&mycamera, &recoilCamera, &Deadplayer, &weaponroot, &head}) *h = map.Map(*h);
  Remap(healthtext, map);
  Remap(painflashtexture, map);
  Remap(myAudioSource, map);
  Remap(myAudioSource2, map);
}

void playercontroller::OnDestroy() {
  if (engine::GameObject* ref = reference.Get()) engine::Destroy(*ref);
}

void playercontroller::Start() {
  speed = normalspeed;
  if (auto* overlay = painflashtexture.Get()) overlay->CrossFadeAlpha(0, 0, true);
  cameranextposition = camerahighposition;
}

void playercontroller::Update() {
  const float dt = Time::deltaTime();
  engine::CharacterController* cc = controller.Get();
  if (!cc) return;  // a configuration error: nothing to move

  // 1. Heading from the camera's yaw.
  if (auto* ref = reference.Get()) {
    const float yaw = mycamera.Get() ? mycamera->transform().eulerAngles().y : 0.0f;
    ref->transform().SetEulerAngles({0, yaw, 0});
    forward = ref->transform().forward();
  }
  // A quarter turn of forward about the vertical axis: (0, 0, 1) gives (1, 0, 0).
  right = {forward.z, 0, -forward.x};

  // 2-3. Stick and the capsule's velocity in the player's axes.
  const float h = Input::GetAxisRaw("Horizontal");
  const float v = Input::GetAxisRaw("Vertical");
  localvelocity = transform().InverseTransformDirection(cc->velocity());

  // 4-5. Movement mode.
  if (climbladder && !cc->isGrounded() && canclimb) {
    LadderMode(v);
  } else {
    // Unit length keeps a diagonal (1, 1) from being faster than (0, 1); it also makes a
    // half-pushed stick count as a full one.
    targetDirection = Normalised(h * right + v * forward);
    targetVelocity = targetDirection;
    GroundAndAirMode(dt);
  }

  // 6. Death: the body is replaced; the rest of this frame still runs.
  if (hitpoints <= 0 && !gameObject().destroyQueued()) {
    // The destroyQueued test keeps a second body from being spawned if Update runs again while the
    // removal is pending.
    if (auto* dead = Deadplayer.Get()) engine::Instantiate(*dead, transform().position(), transform().rotation());
    engine::Destroy(gameObject());
  }

  // 7. Eye height.
  if (engine::Camera* cam = engine::Camera::main()) {
    engine::Transform& t = cam->transform();
    // Closes a share of the remaining gap: from 1.75 to 0.9 with dt 0.02 the first step covers 8%,
    // giving 1.682.
    cameranewpositionY = Lerp(t.localPosition().y, cameranextposition, 4 * dt);
    cameranewposition = {t.localPosition().x, cameranewpositionY, t.localPosition().z};
    t.SetLocalPosition(cameranewposition);
  }

  // 8. Animators.
  const float moving = glm::length(localvelocity);
  for (auto* a : {weaponanimator.Get(), headanimator.Get()}) {
    if (!a) continue;
    a->SetBool("grounded", cc->isGrounded());
    a->SetFloat("speed", moving, dampTime, 0.1f);
  }

  // 9-10. The move, then take-off and landing from its result.
  cc->Move(moveDirection * dt);
  TakeOffAndLanding();

  // 11. Regeneration (no clamp: it may end a little above the maximum).
  if (hitpoints < maxhitpoints) hitpoints += regen * dt;

  // 12. The label: hit points over ten, ties to the even neighbour.
  if (auto* label = healthtext.Get()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::nearbyint(hitpoints / 10)));
    label->SetText(buf);
  }

  // 13. The pain overlay follows lost health against a fixed 1000.
  if (auto* overlay = painflashtexture.Get()) overlay->CrossFadeAlpha(1 - hitpoints / 1000, 0.5f, false);
}

// Overwrites all of moveDirection, height included, so no gravity acts while climbing. `v` is the
// vertical stick axis and moves the player along climbdirection.
void playercontroller::LadderMode(float v) {
  if (auto* inv = inventory.Get()) inv->hideweapons = true;
  airTime = 0;
  crouching = false;
  if (auto* steps = myAudioSource.Get()) {
    if (glm::length(localvelocity) / speed >= 0.1f) {
      steps->clip = climbloop;
      if (!steps->isPlaying()) {
        steps->loop = true;
        steps->Play();
      }
    } else {
      steps->Stop();
    }
  }
  const Vec3 d = ladderposition - transform().position();
  // Pulls towards ladderposition at full strength until within 0.05 units; the cut-off also avoids
  // normalising a near-zero vector.
  addVector = glm::length(d) > 0.05f ? glm::normalize(d) : Vec3(0);
  if (auto* turn = rotatescript.Get()) turn->climbing = true;
  targetDirection = Normalised(v * climbdirection) + addVector;
  moveDirection = targetDirection * climbspeed;
}

void playercontroller::GroundAndAirMode(float dt) {
  if (auto* inv = inventory.Get()) inv->hideweapons = false;
  if (auto* turn = rotatescript.Get()) turn->climbing = false;
  engine::CharacterController& cc = *controller.Get();
  const float now = Time::time();

  if (cc.isGrounded()) {
    grounded = true;
    // Fall damage has already used this time: TakeOffAndLanding ran right after the previous
    // frame's Move, ahead of this reset.
    airTime = 0;
    if (Input::GetButtonDown("Crouch")) crouchcheck();
    cc.height = crouching ? crouchHeight : normalHeight;
    // Keeps the capsule's bottom at the object's origin: height 1 is centred at 0.5, height 2 at
    // 1.
    cc.center = {0, cc.height * 0.5f, 0};
    canrun = canrun2 = canclimb = !crouching;
    cameranextposition = crouching ? cameralowposition : camerahighposition;

    if (Input::GetButton("Jump") && now > nextjump) {
      nextjump = now + jumpinterval;
      moveDirection.y = jumpHeight;
      if (auto* s = myAudioSource.Get()) s->PlayOneShot(jumpclip);
      SetAnimators("jump", true, /*weaponFirst=*/false);
      if (crouching) crouchcheck();  // stands up when there is head room
    } else {
      SetAnimators("jump", false, /*weaponFirst=*/true);
    }
    // Runs before speed is chosen below, so it works with the pace left by an earlier frame.
    Footsteps();
  } else {
    airTime += dt;
    moveDirection.y -= gravity * dt;
    // Pushed ahead on each airborne frame, so the wait counts from touching down: with an interval
    // of 1.5, a landing at 10.0 allows the next jump after about 11.5.
    nextjump = now + jumpinterval;
    if (auto* s = myAudioSource.Get()) s->Pause();
    grounded = false;
  }

  if (Input::GetButton("Fire2") && canrun && localvelocity.z > 0.5f && canrun2) {
    speed = runspeed;
    running = true;
  } else {
    speed = crouching ? crouchspeed : normalspeed;
    running = false;
  }
  // Eases towards the chosen pace: from 4 to 8 with dt 0.02 the first step gives 4 + 4 * 0.04 =
  // 4.16.
  wantedspeed = Lerp(wantedspeed, speed, 2 * dt);
  targetVelocity *= wantedspeed;
  moveDirection.x = targetVelocity.x;
  moveDirection.z = targetVelocity.z;
}

void playercontroller::Footsteps() {
  engine::AudioSource* s = myAudioSource.Get();
  if (!s) return;
  if (glm::length(localvelocity) / speed >= 0.1f) {
    // Exact comparison works because speed is assigned straight from these fields; the easing is
    // kept apart in wantedspeed.
    if (speed == runspeed) {
      if (s->clip == walkloop || s->clip == crouchloop) s->clip = runloop;
    } else if (speed != crouchspeed) {
      s->clip = walkloop;
    } else if (s->clip == walkloop || s->clip == runloop) {
      s->clip = crouchloop;
    }
    if (!s->isPlaying()) {
      s->loop = true;
      s->Play();
    }
  } else {
    s->Pause();
  }
}

void playercontroller::TakeOffAndLanding() {
  const bool now = controller->isGrounded();
  const float t = Time::time();
  if (!prevGrounded && now) {
    doland = true;
    // airTime still holds the whole fall here. With falldamage at 10, a fall of 3 s costs 3 * 10 *
    // 2 = 60.
    if (airTime > falltreshold) Damage(airTime * falldamage * 2);
    auto* steps = myAudioSource.Get();
    if ((!steps || !steps->isPlaying()) && t > nextcheck)
      if (auto* s2 = myAudioSource2.Get()) s2->PlayOneShot(landclip);
    // Silent landings move this on too, so landings that keep coming less than 0.8 s apart stay
    // quiet.
    nextcheck = t + kLandingSoundGap;
  } else if (prevGrounded && !now) {
    dojump = true;
    if (auto* s2 = myAudioSource2.Get()) s2->PlayOneShot(jumpclip);
  } else {
    dojump = doland = false;
  }
  prevGrounded = now;
}

void playercontroller::SetAnimators(const char* name, bool value, bool weaponFirst) {
  engine::Animator* first = weaponFirst ? weaponanimator.Get() : headanimator.Get();
  engine::Animator* second = weaponFirst ? headanimator.Get() : weaponanimator.Get();
  if (first) first->SetBool(name, value);
  if (second) second->SetBool(name, value);
}

void playercontroller::crouchcheck() {
  if (!engine::Physics::Raycast(transform().position(), engine::math::Up, kCeilingCheck, mask)) crouching = !crouching;
}

float playercontroller::Random01() { return std::uniform_real_distribution<float>(0, 1)(random_); }

void playercontroller::Damage(float damage) {
  if (auto* cam = recoilCamera.Get())
    cam->SendMessage("dorecoil", damage / 3, engine::SendMessageOptions::DontRequireReceiver);
  auto* steps = myAudioSource.Get();
  if ((!steps || !steps->isPlaying()) && hitpoints >= 0 && hurtsounds.size() >= 2) {
    // Slot 0 holds the clip played last, so the draw starts at 1: with three clips it gives 1 or
    // 2. The swap below then moves the chosen clip to slot 0, and none is picked twice running.
    const int n = std::uniform_int_distribution<int>(1, static_cast<int>(hurtsounds.size()) - 1)(random_);
    if (auto* s2 = myAudioSource2.Get()) {
      s2->SetPitch(0.9f + 0.1f * Random01());
      s2->PlayOneShot(hurtsounds[n]);
    }
    const Clip played = hurtsounds[n];
    hurtsounds[n] = hurtsounds[0];
    hurtsounds[0] = played;
  }
  hitpoints -= damage;
}

}  // namespace ferrox::combat
