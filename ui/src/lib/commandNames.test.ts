// @vitest-environment node
// Every command the front end sends must be one the core answers. The core's command table may
// only hold the names of its fixed list (`k_command_names` in src/commands/command_table.cpp, and
// the core's own tests check that the program has a row for each), so the names the views call and
// the names of the typed command list are compared with that list. A view that calls a name the
// core does not have compiles when the name is added to the typed list, and fails here.

import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const srcDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const commandTable = path.resolve(srcDir, '../../src/commands/command_table.cpp');

/** The names of the core's fixed list, read strictly: a line the reader does not know fails. */
function coreCommandNames(source: string): string[] {
  const start = source.indexOf('k_command_names[] = {');
  if (start < 0) throw new Error('the command table has no k_command_names list');
  const end = source.indexOf('\n};', start);
  if (end < 0) throw new Error('the k_command_names list does not end');
  const names: string[] = [];
  for (const line of source.slice(source.indexOf('\n', start) + 1, end).split('\n')) {
    if (line.trim() === '' || /^\s*\/\//.test(line)) continue;
    const row = /^\s*\{"([a-z0-9_]+)", Runs::(?:Immediate|Background)(?:, Access::(?:Reads|Writes))?\},\s*(?:\/\/.*)?$/.exec(
      line,
    );
    if (!row) throw new Error(`cannot read the command table line: ${line}`);
    names.push(row[1]!);
  }
  return names;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) && !/\.test(-d)?\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

function parse(file: string): ts.SourceFile {
  return ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true);
}

/** Whether a file imports the command client's `call` under that name. */
function importsCall(file: ts.SourceFile): boolean {
  return file.statements.some(
    (statement) =>
      ts.isImportDeclaration(statement) &&
      ts.isStringLiteral(statement.moduleSpecifier) &&
      /(^|\/)commandClient$/.test(statement.moduleSpecifier.text) &&
      statement.importClause?.namedBindings !== undefined &&
      ts.isNamedImports(statement.importClause.namedBindings) &&
      statement.importClause.namedBindings.elements.some(
        (element) => element.name.text === 'call' && (element.propertyName?.text ?? 'call') === 'call',
      ),
  );
}

interface CallSite {
  name: string | null;
  where: string;
}

/** Every `call(...)` of the command client in a file, with its name when it is a literal. */
function callSites(file: ts.SourceFile): CallSite[] {
  if (!importsCall(file)) return [];
  const sites: CallSite[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'call') {
      const first = node.arguments[0];
      const { line } = file.getLineAndCharacterOfPosition(node.getStart(file));
      sites.push({
        name: first && ts.isStringLiteralLike(first) ? first.text : null,
        where: `${path.relative(srcDir, file.fileName)}:${line + 1}`,
      });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return sites;
}

/** The member names of every `...Commands` interface of a file: the typed command list. */
function listedCommands(file: ts.SourceFile): string[] {
  return file.statements.flatMap((statement) =>
    ts.isInterfaceDeclaration(statement) && /Commands$/.test(statement.name.text)
      ? statement.members.flatMap((member) =>
          member.name && (ts.isIdentifier(member.name) || ts.isStringLiteral(member.name)) ? [member.name.text] : [],
        )
      : [],
  );
}

describe("the front end's command names", () => {
  const core = new Set(coreCommandNames(readFileSync(commandTable, 'utf8')));
  const files = sourceFiles(srcDir).map(parse);

  it('reads the core list', () => {
    expect(core.size).toBeGreaterThan(100);
    expect(core.has('list_sites')).toBe(true);
  });

  it('calls only names the core answers, each written out', () => {
    const sites = files.flatMap(callSites);
    expect(sites.length).toBeGreaterThan(100);
    expect(sites.filter((site) => site.name === null).map((site) => site.where)).toEqual([]);
    expect(sites.filter((site) => !core.has(site.name!)).map((site) => `${site.where} ${site.name}`)).toEqual([]);
  });

  it('lists only names the core answers', () => {
    const listed = files.flatMap(listedCommands);
    expect(listed.length).toBeGreaterThan(100);
    expect(listed.filter((name) => !core.has(name))).toEqual([]);
  });

  it('lists each name in one feature only', () => {
    // The features add their lists to one interface by declaration merging, where a second
    // description of a name would quietly replace the first instead of failing to compile.
    const listed = files.flatMap(listedCommands);
    expect(listed.filter((name, index) => listed.indexOf(name) !== index)).toEqual([]);
  });
});

describe('the readers of the check', () => {
  it('read the core list strictly', () => {
    const table = [
      'constexpr CommandName k_command_names[] = {',
      '    {"add_briefs", Runs::Immediate},',
      '    {"app_restart", Runs::Immediate}, // the updater',
      '',
      '    {"updater_check", Runs::Background},',
      '};',
    ].join('\n');
    expect(coreCommandNames(table)).toEqual(['add_briefs', 'app_restart', 'updater_check']);
    expect(() => coreCommandNames(table.replace('{"add_briefs", Runs::Immediate}', 'NAME("add_briefs")'))).toThrow(
      /cannot read/,
    );
    expect(() => coreCommandNames('int x;')).toThrow(/no k_command_names/);
  });

  it("find the command client's calls and the listed names", () => {
    const file = ts.createSourceFile(
      'features/x/X.tsx',
      [
        "import { call as send } from '../../lib/commandClient';",
        "import { call } from '../../lib/commandClient';",
        "const name = 'list_sites';",
        "void call('list_articles', {});",
        'void call(name);',
        "void other.call('not_a_command');",
        'export interface XCommands { list_sites: Command<NoArgs, null>; "get_x": Command<NoArgs, null> }',
        'interface Unrelated { nope: number }',
      ].join('\n'),
      ts.ScriptTarget.Latest,
      true,
    );
    expect(callSites(file).map((site) => site.name)).toEqual(['list_articles', null]);
    expect(listedCommands(file)).toEqual(['list_sites', 'get_x']);
    const elsewhere = ts.createSourceFile('x.ts', "import { call } from './other';\ncall('x');", ts.ScriptTarget.Latest, true);
    expect(callSites(elsewhere)).toEqual([]);
  });
});
