// A client application of Tessro using the official OpenAI package for
// pictures, speech and transcription, on a remote service's roles and on the
// local engine programs' roles. Prints one JSON line with what it saw; exits
// non-zero on failure.
import OpenAI, { toFile } from "openai";

const client = new OpenAI({
  apiKey: process.env.TESSRO_KEY,
  baseURL: `http://127.0.0.1:${process.env.TESSRO_PORT}/v1`,
  maxRetries: 0,
});

async function picture(model, prompt) {
  const image = await client.images.generate({ model, prompt, response_format: "b64_json", size: "512x512" });
  return image.data[0];
}

async function speak(model, input) {
  const speech = await client.audio.speech.create({ model, voice: "alloy", input, response_format: "wav" });
  const sound = Buffer.from(await speech.arrayBuffer());
  return { head: sound.subarray(0, 4).toString("latin1"), seconds: speech.headers.get("x-audio-seconds") };
}

const image = await picture("image-generate", "Ein Fuchs im Schnee");
const sound = await speak("speech-generate", "Hello there, this is a short test of the speech route.");
const localImage = await picture("bild-lokal", "Ein Leuchtturm");
const localSound = await speak("sprache-hier", "Guten Tag, hier spricht der lokale Audiodienst.");

const recording = Buffer.from(process.env.TESSRO_WAV, "base64");
const transcript = await client.audio.transcriptions.create({
  model: "speech-recognize",
  file: await toFile(recording, "notiz.wav", { type: "audio/wav" }),
  language: "de",
});

console.log(
  JSON.stringify({
    image: image.b64_json,
    revised: image.revised_prompt,
    soundHead: sound.head,
    soundSeconds: sound.seconds,
    transcript: transcript.text,
    localImage: localImage.b64_json,
    localSeed: localImage.seed,
    localSoundHead: localSound.head,
    localSoundSeconds: localSound.seconds,
  }),
);
