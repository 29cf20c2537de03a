// A client application of Tessro using the official OpenAI package for
// pictures, speech and transcription. Prints one JSON line with what it saw;
// exits non-zero on failure.
import OpenAI, { toFile } from "openai";

const client = new OpenAI({
  apiKey: process.env.TESSRO_KEY,
  baseURL: `http://127.0.0.1:${process.env.TESSRO_PORT}/v1`,
  maxRetries: 0,
});

const image = await client.images.generate({
  model: "image-generate",
  prompt: "Ein Fuchs im Schnee",
  response_format: "b64_json",
  size: "512x512",
});

const speech = await client.audio.speech.create({
  model: "speech-generate",
  voice: "alloy",
  input: "Hello there, this is a short test of the speech route.",
  response_format: "wav",
});
const sound = Buffer.from(await speech.arrayBuffer());

const recording = Buffer.from(process.env.TESSRO_WAV, "base64");
const transcript = await client.audio.transcriptions.create({
  model: "speech-recognize",
  file: await toFile(recording, "notiz.wav", { type: "audio/wav" }),
  language: "de",
});

console.log(
  JSON.stringify({
    image: image.data[0].b64_json,
    revised: image.data[0].revised_prompt,
    soundHead: sound.subarray(0, 4).toString("latin1"),
    soundSeconds: speech.headers.get("x-audio-seconds"),
    transcript: transcript.text,
  }),
);
