// The data of an owner at scale, written straight into a fresh program's database in one
// transaction (through PHP's SQLite driver, as the harness's writeDatabase): 20 sites with
// `articles` published and draft articles and their briefs, 1,000 planned briefs, and on the first
// site one topic whose cluster holds `clusterBriefs` planned briefs (the pillar first) and whose
// editor lists as many suggested articles. Titles and keywords vary over English, Dutch, German
// and Spanish, with accents. Shared by the scale test and the browser bench of the long lists.

import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { assert, startProgram, stopProgram } from './harness.mjs';

/** The name of the topic and of its cluster with many briefs, on "Site 01". */
export const BIG_TOPIC = 'Café y koffie für alle';
export const BIG_CLUSTER = 'Café y koffie für alle — clúster';

const script = `
  $db = new PDO('sqlite:' . $argv[1]);
  $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
  $db->exec('PRAGMA busy_timeout = 5000');
  $articles = (int) $argv[2];
  $clusterBriefs = (int) $argv[3];
  $stems = ['Koffie zetten met een filter', 'Café de olla con canela', 'Kaffeemühle für Anfänger',
            'Crème brûlée au café', 'Espresso at home without a machine', 'Cafés de especialidad en León',
            'Übersicht: Röstgrade im Vergleich', 'Één kop per dag: gezond?'];
  $intents = ['informational', 'commercial', 'transactional', 'commercial_hard'];
  $db->beginTransaction();
  $db->exec("INSERT INTO settings (key, value) VALUES ('onboarding_done', '1')");
  $site = $db->prepare('INSERT INTO sites (name, domain) VALUES (?, ?)');
  for ($s = 1; $s <= 20; $s++) $site->execute([sprintf('Site %02d', $s), "site$s.example"]);
  $brief = $db->prepare('INSERT INTO briefs (site_id, title, focus_keyword, status, scheduled_at, article_id) VALUES (?, ?, ?, ?, ?, ?)');
  $article = $db->prepare('INSERT INTO articles (site_id, brief_id, title, focus_keyword, status, content, quality_score, publish_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)');
  $body = str_repeat('<p>Versgebrande koffiebonen, bewaard in een luchtdichte pot.</p>', 150);
  for ($i = 1; $i <= $articles; $i++) {
    $s = 1 + $i % 20;
    $day = sprintf('2026-%02d-%02d', 1 + $i % 12, 1 + $i % 28);
    $title = $stems[$i % 8] . " $i";
    $brief->execute([$s, $title, "koffie $i", 'published', "{$day}T09:00:00+00:00", $i]);
    $article->execute([$s, $i, $title, "koffie $i", $i % 10 ? 'published' : 'draft', $body, 60 + $i % 40, "{$day}T09:00:00+00:00", "$day 08:00:00"]);
  }
  for ($i = 1; $i <= 1000; $i++)
    $brief->execute([1 + $i % 20, "Gepland artikel $i", "gepland $i", 'pending', sprintf('2027-%02d-%02dT09:00:00+00:00', 1 + $i % 12, 1 + $i % 28), null]);
  if ($clusterBriefs > 0) {
    $suggestions = [];
    for ($i = 0; $i < $clusterBriefs; $i++) {
      $suggestions[] = ['id' => "s$i", 'title' => $stems[$i % 8] . " · $i", 'article_type' => $i ? 'cluster' : 'pillar',
                        'content_intent' => $intents[$i % 4], 'focus_keyword' => "café $i", 'status' => ['approved', 'pending', 'rejected'][$i % 3]];
    }
    $db->prepare("INSERT INTO topics (site_id, name, description, status, content_suggestions) VALUES (1, ?, 'Koffie, café, Kaffee.', 'generated', ?)")
       ->execute([$argv[4], json_encode($suggestions, JSON_UNESCAPED_UNICODE)]);
    $topic = (int) $db->lastInsertId();
    $db->prepare("INSERT INTO clusters (site_id, topic_id, name, slug) VALUES (1, ?, ?, 'cafe-koffie')")->execute([$topic, $argv[5]]);
    $cluster = (int) $db->lastInsertId();
    $member = $db->prepare('INSERT INTO briefs (site_id, title, focus_keyword, article_type, content_intent, status, scheduled_at, cluster_id, topic_id, brief_content) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)');
    for ($i = 0; $i < $clusterBriefs; $i++) {
      $content = $i % 5 ? '{}' : json_encode(['max_external_references' => $i % 4]);
      $member->execute([$stems[$i % 8] . " · $i", "café $i", $i ? 'cluster' : 'pillar', $intents[$i % 4], 'pending',
                        sprintf('2027-%02d-%02dT09:00:00+00:00', 1 + $i % 12, 1 + $i % 28), $cluster, $topic, $content]);
    }
  }
  $db->commit();
  echo 'ok';`;

/** Writes the owner's data into `dbFile` (a database the program has made and left). */
export function fillScaleDatabase(dbFile, { articles, clusterBriefs }) {
  const run = spawnSync('php', ['-r', script, dbFile, String(articles), String(clusterBriefs), BIG_TOPIC, BIG_CLUSTER], {
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  assert(run.status === 0 && run.stdout === 'ok', `php could not fill the database: ${run.error?.message ?? run.stderr}`);
}

/**
 * Starts the program on a fresh `dataDir` to make its database, stops it, writes the owner's data
 * into it and starts it again: the program running on that data (stopped again when it fails to
 * start).
 */
export async function startOnScaleData(binary, dataDir, sizes) {
  const making = startProgram(binary, dataDir);
  await making.ready.finally(() => stopProgram(making));
  fillScaleDatabase(path.join(dataDir, 'quorvane.db'), sizes);
  const program = startProgram(binary, dataDir);
  try {
    await program.ready;
  } catch (error) {
    await stopProgram(program);
    throw error;
  }
  return program;
}
