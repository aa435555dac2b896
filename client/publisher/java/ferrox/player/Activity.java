package ferrox.player;

import ferrox.publisher.standin.Recorder;

/** The phone's current activity as the engine's player exposes it (stand-in). */
public class Activity {
  public void finish() {
    Recorder.record("activity.finish");
  }
}
